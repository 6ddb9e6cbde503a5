// Stands for the Windows per-user data protection (protect / unprotect in the user's scope).

// GLib's headers use "signals" as a name, which Qt defines as a keyword: include them first.
#include <libsecret/secret.h>

#include "dataprotection.h"

#include "logprefix.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace platform {

namespace {

constexpr char kBlobVersion = 1;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

const SecretSchema* keySchema()
{
    static const SecretSchema schema = {
        "org.orvanto.DataProtection",
        SECRET_SCHEMA_NONE,
        {
            { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

constexpr const char* kPurpose = "user-data-key";

QString takeError(GError* error, const char* fallback)
{
    QString text = error ? QString::fromUtf8(error->message) : QString::fromLatin1(fallback);
    if (error)
        g_error_free(error);
    return text;
}

// The key in the Secret Service, as Base64 text; made and stored on first use when asked to.
QByteArray secretServiceKey(bool create, QString* errorText)
{
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", kPurpose,
                                                static_cast<const char*>(nullptr));
    if (error) {
        *errorText = takeError(error, "");
        return QByteArray();
    }
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        if (key.size() != kKeySize) {
            *errorText = QStringLiteral("the stored key is damaged");
            return QByteArray();
        }
        return key;
    }
    if (!create) {
        *errorText = QStringLiteral("no key in the Secret Service");
        return QByteArray();
    }

    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
        *errorText = QStringLiteral("no random numbers for a key");
        return QByteArray();
    }
    QByteArray text = key.toBase64();
    const gboolean saved = secret_password_store_sync(
        keySchema(), SECRET_COLLECTION_DEFAULT, "Orvanto data protection key", text.constData(),
        nullptr, &error, "purpose", kPurpose, static_cast<const char*>(nullptr));
    OPENSSL_cleanse(text.data(), size_t(text.size()));
    if (!saved || error) {
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        *errorText = takeError(error, "the Secret Service did not store the key");
        return QByteArray();
    }
    return key;
}

DataProtectionKeySource& keySource()
{
    static DataProtectionKeySource source;
    return source;
}

QByteArray fetchKey(bool create, QString* error)
{
    const DataProtectionKeySource& source = keySource();
    return source ? source(create, error) : secretServiceKey(create, error);
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Clears the key when it goes out of scope.
struct KeyGuard
{
    QByteArray& key;
    ~KeyGuard() { OPENSSL_cleanse(key.data(), size_t(key.size())); }
};

ProtectedData failure(const QString& error)
{
    ProtectedData result;
    result.error = error;
    return result;
}

ProtectedData unavailable(const QString& error)
{
    ProtectedData result = failure(QStringLiteral("data protection unavailable: ") + error);
    result.unavailable = true;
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
    output->fill('\0', input.size());
    int len = 0;
    int total = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce), enc) == 1
        && EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(header), header.size()) == 1;
    if (ok && !input.isEmpty()) {
        ok = EVP_CipherUpdate(ctx.get(), bytes(*output), &len, bytes(input), input.size()) == 1;
        total = len;
    }
    if (ok && !encrypt)
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag->data()) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), bytes(*output) + total, &len) == 1;
    if (ok && encrypt) {
        tag->fill('\0', kTagSize);
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag->data()) == 1;
    }
    if (!ok)
        OPENSSL_cleanse(output->data(), size_t(output->size()));
    return ok;
}

ProtectedData protect(const QByteArray& plain)
{
    QString error;
    QByteArray key = fetchKey(true, &error);
    KeyGuard guard{ key };
    if (key.size() != kKeySize)
        return unavailable(error);

    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return failure(QStringLiteral("no random numbers for a nonce"));

    const QByteArray header(1, kBlobVersion);
    QByteArray cipher;
    QByteArray tag;
    if (!gcm(true, key, nonce, header, plain, &cipher, &tag))
        return failure(QStringLiteral("encryption failed"));

    ProtectedData result;
    result.ok = true;
    result.data = header + nonce + cipher + tag;
    return result;
}

ProtectedData unprotect(const QByteArray& blob)
{
    if (blob.size() < 1 + kNonceSize + kTagSize || blob.at(0) != kBlobVersion)
        return failure(QStringLiteral("not a protected blob"));

    QString error;
    QByteArray key = fetchKey(false, &error);
    KeyGuard guard{ key };
    if (key.size() != kKeySize)
        return unavailable(error);

    const QByteArray cipher = blob.mid(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
    QByteArray tag = blob.right(kTagSize);
    QByteArray plain;
    if (!gcm(false, key, blob.mid(1, kNonceSize), blob.left(1), cipher, &plain, &tag))
        return failure(QStringLiteral("protected data does not verify"));

    ProtectedData result;
    result.ok = true;
    result.data = plain;
    return result;
}

} // namespace

void setDataProtectionKeySource(DataProtectionKeySource source)
{
    keySource() = std::move(source);
}

ProtectedData protectData(const QByteArray& plain)
{
    ProtectedData result = protect(plain);
    if (!result.ok)
        LOG_DEBUG << result.error;
    return result;
}

ProtectedData unprotectData(const QByteArray& blob)
{
    ProtectedData result = unprotect(blob);
    if (!result.ok)
        LOG_DEBUG << result.error;
    return result;
}

} // namespace platform
