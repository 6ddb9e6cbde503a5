// Stands for the Windows per-user data protection (protect / unprotect in the user's scope).

#include "dataprotection.h"

#include "logprefix.h"
#include "secretkeyrequest.h"

#include <QPointer>
#include <QTimer>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace platform {

namespace {

// The first byte of every blob; unprotect accepts only blobs that start with it, and it is also
// authenticated as associated data.
constexpr char kBlobVersion = 1;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kServiceWaitMs = 10000;

// An empty function here means keys come from the Secret Service through SecretKeyRequest.
DataProtectionKeySource& keySource()
{
    static DataProtectionKeySource source;
    return source;
}

// Hands the key to `done` from the event loop, from the Secret Service or the source set.
void fetchKey(bool create, SecretKeyRequest::Handler done)
{
    // Copied, so a source replaced before the timer fires does not change this request.
    const DataProtectionKeySource source = keySource();
    if (!source) {
        SecretKeyRequest::start(create, std::move(done));
        return;
    }
    // Deferred to the event loop so that a test source answers as late as the service would.
    QTimer::singleShot(0, [source, create, done = std::move(done)] {
        DataProtectionKey key = source(create);
        done(key);
        // The local copy of the key is wiped once done has used it.
        OPENSSL_cleanse(key.key.data(), size_t(key.key.size()));
    });
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

ProtectedData failure(ProtectionFailure kind, const QString& error)
{
    ProtectedData result;
    result.failure = kind;
    result.error = error;
    return result;
}

auto bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

auto bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// AES-256-GCM over input, with the blob header as associated data. Encrypting fills *tag;
// decrypting checks it. False when OpenSSL fails or the tag does not verify.
bool gcm(bool encrypt, const QByteArray& key, const QByteArray& nonce, const QByteArray& header,
         const QByteArray& input, QByteArray* output, QByteArray* tag)
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    const int enc = encrypt ? 1 : 0;
    // GCM output is as long as its input, so the buffer is sized up front and filled in place.
    output->fill('\0', input.size());
    int len = 0;
    int total = 0;
    // The header goes in with a null output, so it is authenticated but not encrypted.
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce), enc) == 1
        && EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(header), header.size()) == 1;
    // Skipped for empty input; total stays 0 and Final writes at the start of the buffer.
    if (ok && !input.isEmpty()) {
        ok = EVP_CipherUpdate(ctx.get(), bytes(*output), &len, bytes(input), input.size()) == 1;
        total = len;
    }
    // On decrypt the expected tag must be set before Final, which then fails when it does not
    // match.
    if (ok && !encrypt)
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag->data()) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), bytes(*output) + total, &len) == 1;
    if (ok && encrypt) {
        tag->fill('\0', kTagSize);
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag->data()) == 1;
    }
    // No partial plaintext is left behind when verification or OpenSSL fails.
    if (!ok)
        OPENSSL_cleanse(output->data(), size_t(output->size()));
    return ok;
}

ProtectedData protect(const QByteArray& key, const QByteArray& plain)
{
    // A fresh random nonce for each blob, since GCM must not reuse one with the same key.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return failure(ProtectionFailure::Other, QStringLiteral("no random numbers for a nonce"));

    const QByteArray header(1, kBlobVersion);
    QByteArray cipher;
    QByteArray tag;
    if (!gcm(true, key, nonce, header, plain, &cipher, &tag))
        return failure(ProtectionFailure::Other, QStringLiteral("encryption failed"));

    ProtectedData result;
    result.ok = true;
    // For 10 plain bytes the blob is 1 + 12 + 10 + 16 = 39 bytes.
    result.data = header + nonce + cipher + tag;
    return result;
}

bool isBlob(const QByteArray& blob)
{
    // At least 29 bytes: header, nonce and tag around an empty ciphertext.
    return blob.size() >= 1 + kNonceSize + kTagSize && blob.at(0) == kBlobVersion;
}

ProtectedData unprotect(const QByteArray& key, const QByteArray& blob)
{
    // For a 39-byte blob the ciphertext is mid(13, 10), and the tag is the last 16 bytes.
    const QByteArray cipher = blob.mid(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
    QByteArray tag = blob.right(kTagSize);
    QByteArray plain;
    // The version byte is passed again as associated data, so a changed header also fails the tag.
    if (!gcm(false, key, blob.mid(1, kNonceSize), blob.left(1), cipher, &plain, &tag))
        return failure(ProtectionFailure::NotVerified, QStringLiteral("protected data does not verify"));

    ProtectedData result;
    result.ok = true;
    result.data = plain;
    return result;
}

// Runs `work` with the key once it is there, or hands on why there is none.
void withKey(bool create, QObject* context, ProtectedDataHandler done,
             std::function<ProtectedData(const QByteArray& key)> work)
{
    const QPointer<QObject> alive(context);
    fetchKey(create, [alive, done = std::move(done), work = std::move(work)](const DataProtectionKey& key) {
        // Any key that is not exactly 32 bytes counts as a failure; a source that reported None
        // becomes Unavailable.
        ProtectedData result = key.key.size() == kKeySize
            ? work(key.key)
            : failure(key.failure == ProtectionFailure::None ? ProtectionFailure::Unavailable : key.failure,
                      QStringLiteral("no data protection key: ") + key.error);
        if (!result.ok)
            LOG_DEBUG << result.error;
        // The work runs even when context is gone; only the handler is skipped.
        if (alive)
            done(result);
    });
}

} // namespace

int secretServiceWaitMs()
{
    return kServiceWaitMs;
}

void setDataProtectionKeySource(DataProtectionKeySource source)
{
    keySource() = std::move(source);
}

void protectData(const QByteArray& plain, QObject* context, ProtectedDataHandler done)
{
    withKey(true, context, std::move(done), [plain](const QByteArray& key) { return protect(key, plain); });
}

void unprotectData(const QByteArray& blob, QObject* context, ProtectedDataHandler done)
{
    // A malformed blob fails without asking for a key, but still from the event loop, like every
    // other result.
    if (!isBlob(blob)) {
        const QPointer<QObject> alive(context);
        QTimer::singleShot(0, [alive, done = std::move(done)] {
            LOG_DEBUG << "not a protected blob";
            if (alive)
                done(failure(ProtectionFailure::NotVerified, QStringLiteral("not a protected blob")));
        });
        return;
    }
    // create = false: decrypting never makes a key, so a missing one comes back as a failure.
    withKey(false, context, std::move(done), [blob](const QByteArray& key) { return unprotect(key, blob); });
}

} // namespace platform
