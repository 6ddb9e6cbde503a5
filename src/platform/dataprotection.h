#pragma once
// Stands for the Windows per-user data protection (protect / unprotect in the user's scope).
//
// AES-256-GCM with a random per-user key that lives in the Secret Service (schema
// "org.orvanto.DataProtection"). Blob: version byte | 12-byte nonce | ciphertext | 16-byte tag.
// No key is compiled in or written to a file.
//
// The Secret Service is asked without blocking: both calls return at once and hand their
// result to `done` later, in the calling thread's event loop, unless `context` has gone by
// then. A service that does not answer within secretServiceWaitMs() counts as unavailable.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace platform {

enum class ProtectionFailure {
    None,
    NoKey,       // the service answered and holds no key yet: nothing was protected with one
    Unavailable, // no usable Secret Service: none, locked, refused or not answering
    NotVerified, // not a blob, or one that does not verify with the key held
    Other,       // no random numbers, the cipher failed
};

struct ProtectedData
{
    bool ok = false;
    QByteArray data; // the blob (protect) or the plain bytes (unprotect); empty on failure
    QString error;   // why it failed; never holds key or data
    ProtectionFailure failure = ProtectionFailure::None;
};

using ProtectedDataHandler = std::function<void(const ProtectedData&)>;

// Encrypts bytes for the current user, making the user's key on first use. Fails, storing
// nothing, without a usable Secret Service.
void protectData(const QByteArray& plain, QObject* context, ProtectedDataHandler done);
// Decrypts a blob made by protectData. Never makes a key.
void unprotectData(const QByteArray& blob, QObject* context, ProtectedDataHandler done);

// The longest a call waits for the Secret Service.
int secretServiceWaitMs();

// The key as a key source gives it: 32 bytes, or empty with the failure and its reason.
struct DataProtectionKey
{
    QByteArray key;
    ProtectionFailure failure = ProtectionFailure::None;
    QString error;
};
// Where the key comes from in place of the Secret Service (tests). create = true: make one
// when there is none. Its result is handed on from the event loop, as the service's would be.
using DataProtectionKeySource = std::function<DataProtectionKey(bool create)>;
// Replaces the Secret Service key source; an empty function restores it.
void setDataProtectionKeySource(DataProtectionKeySource source);

} // namespace platform
