#pragma once
// Stands for the Windows per-user data protection (protect / unprotect in the user's scope).
//
// AES-256-GCM with a random per-user key that lives in the Secret Service (schema
// "org.orvanto.DataProtection"). Blob: version byte | 12-byte nonce | ciphertext | 16-byte tag.
// No key is compiled in or written to a file.

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

struct ProtectedData
{
    bool ok = false;
    QByteArray data; // the blob (protect) or the plain bytes (unprotect); empty on failure
    QString error;   // why it failed; never holds key or data
    bool unavailable = false; // it failed for want of a key: no usable Secret Service
};

// Encrypts bytes for the current user. Fails, storing nothing, without a usable Secret Service.
ProtectedData protectData(const QByteArray& plain);
// Decrypts a blob made by protectData. A blob that does not verify gives an error.
ProtectedData unprotectData(const QByteArray& blob);

// Where the 32-byte key comes from. create = true: make and store one when there is none.
// Returns the key, or an empty array with *error set.
using DataProtectionKeySource = std::function<QByteArray(bool create, QString* error)>;
// Replaces the Secret Service key source (tests); an empty function restores it.
void setDataProtectionKeySource(DataProtectionKeySource source);

} // namespace platform
