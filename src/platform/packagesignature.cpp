// Stands for the Windows code-signing trust check of a downloaded file's publisher signature.
#include "packagesignature.h"

#include "constants.h"
#include "logprefix.h"
#include "registry.h"

#include <QBuffer>
#include <QFile>
#include <QSettings>
#include <QtEndian>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace platform {

const QByteArray kPackageSignatureMagic = QByteArrayLiteral("~Orvanto package signature~\n");

namespace {

const QString kTrustStoreKey = QStringLiteral("UpdateTrustStore");
// A signature with its certificates takes a few KiB: a longer one is no signature of ours.
constexpr quint32 kMaxSignatureBytes = 1024 * 1024;

template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

void freeCertStack(STACK_OF(X509) * certs)
{
    sk_X509_free(certs);
}
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertStack>>;

QString takeOpenSslErrors()
{
    QStringList errors;
    while (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        errors << QString::fromLatin1(text);
    }
    return errors.join(QLatin1String("; "));
}

BioPtr memoryBio(const QByteArray& data)
{
    return BioPtr(BIO_new_mem_buf(data.constData(), data.size()));
}

// The signed part of a package, read from its device in the pieces OpenSSL asks for and, when
// copy is set, written there as it is read.
struct SignedRange
{
    QIODevice* device = nullptr;
    qint64 left = 0;
    QIODevice* copy = nullptr;
    bool failed = false;
};

int readRange(BIO* bio, char* data, size_t size, size_t* readBytes)
{
    auto* range = static_cast<SignedRange*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    *readBytes = 0;
    const qint64 wanted = std::min<qint64>(qint64(size), range->left);
    if (wanted <= 0)
        return 0;
    const qint64 got = range->device->read(data, wanted);
    if (got <= 0) {
        range->failed = true;
        return 0;
    }
    if (range->copy && range->copy->write(data, got) != got)
        range->failed = true;
    range->left -= got;
    *readBytes = size_t(got);
    return 1;
}

long controlRange(BIO* bio, int command, long, void*)
{
    const auto* range = static_cast<const SignedRange*>(BIO_get_data(bio));
    switch (command) {
    case BIO_CTRL_EOF:
        return range->left <= 0 ? 1 : 0;
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

const BIO_METHOD* rangeMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "package range");
        BIO_meth_set_read_ex(m, readRange);
        BIO_meth_set_ctrl(m, controlRange);
        return m;
    }();
    return method;
}

// A BIO over range, which must outlive it. The device is placed at offset.
BioPtr rangeBio(SignedRange* range, qint64 offset)
{
    if (!range->device->seek(offset))
        return nullptr;
    BioPtr bio(BIO_new(rangeMethod()));
    if (bio) {
        BIO_set_data(bio.get(), range);
        BIO_set_init(bio.get(), 1);
    }
    return bio;
}

// Verifies the signature over the first bytes of package, read anew from its device;
// copy, when set, gets those bytes as they are read. True only when the whole range was read.
bool verifyRange(CMS_ContentInfo* cms, X509_STORE* store, QIODevice* package, qint64 bytes, QIODevice* copy,
                 unsigned int flags)
{
    SignedRange range{package, bytes, copy, false};
    BioPtr content = rangeBio(&range, 0);
    if (!content)
        return false;
    const int ok = CMS_verify(cms, nullptr, store, content.get(), nullptr, flags);
    if (range.failed || range.left != 0) {
        LOG_DEBUG << "package could not be read whole" << package->errorString();
        return false;
    }
    return ok == 1;
}

StorePtr loadTrustStore(const QString& path)
{
    StorePtr store(X509_STORE_new());
    if (!store)
        return nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (X509_STORE_load_file(store.get(), file.constData()) != 1)
        return nullptr;
    // The signer's usage is checked for code signing below; the chain itself is checked
    // without OpenSSL's default S/MIME purpose, which would demand email protection.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

bool mayCodeSign(X509* cert)
{
    return (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)
        && (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN);
}

// MD5 and SHA-1 (and older) digests can be forged; so can RSA keys under 2048 bits.
bool isWeakDigest(int nid)
{
    return nid == NID_md2 || nid == NID_md4 || nid == NID_md5 || nid == NID_sha1
        || nid == NID_md5_sha1 || nid == NID_undef;
}

QString weakness(CMS_ContentInfo* cms)
{
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
        CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, i);
        EVP_PKEY* key = nullptr;
        X509* signer = nullptr;
        X509_ALGOR* digest = nullptr;
        X509_ALGOR* signature = nullptr;
        CMS_SignerInfo_get0_algs(info, &key, &signer, &digest, &signature);
        const int digestNid = digest ? OBJ_obj2nid(digest->algorithm) : NID_undef;
        if (isWeakDigest(digestNid))
            return QStringLiteral("digest %1").arg(QString::fromLatin1(OBJ_nid2sn(digestNid)));
        // A combined signature algorithm ("sha1WithRSAEncryption") names its digest as well.
        int signatureDigest = NID_undef;
        const int signatureNid = signature ? OBJ_obj2nid(signature->algorithm) : NID_undef;
        if (OBJ_find_sigid_algs(signatureNid, &signatureDigest, nullptr) && signatureDigest != NID_undef
            && isWeakDigest(signatureDigest))
            return QStringLiteral("signature %1").arg(QString::fromLatin1(OBJ_nid2sn(signatureNid)));
        EVP_PKEY* publicKey = signer ? X509_get0_pubkey(signer) : key;
        if (publicKey && EVP_PKEY_base_id(publicKey) == EVP_PKEY_RSA && EVP_PKEY_bits(publicKey) < 2048)
            return QStringLiteral("RSA key of %1 bits").arg(EVP_PKEY_bits(publicKey));
    }
    return QString();
}

} // namespace

QString updateTrustStorePath()
{
    const QString configured = registry(REG_PATH).value(kTrustStoreKey).toString();
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral(ORVANTO_INSTALL_PREFIX "/share/orvanto/update-ca.pem");
}

namespace {

PackageVerification verifyPackage(QIODevice* package, const QString& trustStore, QIODevice* payload)
{
    const qint64 size = package->size();
    const int magicSize = kPackageSignatureMagic.size();
    if (size < magicSize + 4 || !package->seek(size - magicSize - 4))
        return {PackageSignature::NoSignature, 0};
    const QByteArray tail = package->read(magicSize + 4);
    if (tail.size() != magicSize + 4 || !tail.endsWith(kPackageSignatureMagic))
        return {PackageSignature::NoSignature, 0};

    const qint64 lengthAt = size - magicSize - 4;
    const quint32 derSize = qFromBigEndian<quint32>(tail.constData());
    if (derSize == 0 || derSize > kMaxSignatureBytes || derSize > lengthAt) {
        LOG_DEBUG << "signature length out of range" << derSize;
        return {PackageSignature::Tampered, 0};
    }
    const qint64 payloadBytes = lengthAt - derSize;
    QByteArray der;
    if (package->seek(payloadBytes))
        der = package->read(derSize);
    if (der.size() != int(derSize)) {
        LOG_DEBUG << "signature cannot be read" << package->errorString();
        return {PackageSignature::Tampered, 0};
    }

    ERR_clear_error();
    BioPtr derBio = memoryBio(der);
    CmsPtr cms(derBio ? d2i_CMS_bio(derBio.get(), nullptr) : nullptr);
    if (!cms) {
        LOG_DEBUG << "signature does not parse" << takeOpenSslErrors();
        return {PackageSignature::Tampered, 0};
    }

    // First the signature over the payload alone: a failure here is a changed package.
    if (!verifyRange(cms.get(), nullptr, package, payloadBytes, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY)) {
        LOG_DEBUG << "signature does not match the package" << takeOpenSslErrors();
        return {PackageSignature::Tampered, 0};
    }

    // Then the signer: it must chain to the trust store and be allowed to sign code. This is
    // the reading that decides, so it is the one whose bytes go to payload.
    const QString storePath = trustStore.isEmpty() ? updateTrustStorePath() : trustStore;
    StorePtr store = loadTrustStore(storePath);
    if (!store) {
        LOG_DEBUG << "trust store cannot be loaded" << storePath << takeOpenSslErrors();
        return {PackageSignature::Untrusted, 0};
    }
    if (!verifyRange(cms.get(), store.get(), package, payloadBytes, payload, CMS_BINARY)) {
        LOG_DEBUG << "signer is not trusted" << takeOpenSslErrors();
        return {PackageSignature::Untrusted, 0};
    }
    CertStackPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) == 0) {
        LOG_DEBUG << "signature names no signer";
        return {PackageSignature::Untrusted, 0};
    }
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        if (!mayCodeSign(sk_X509_value(signers.get(), i))) {
            LOG_DEBUG << "signer lacks the codeSigning usage";
            return {PackageSignature::Untrusted, 0};
        }
    }
    const QString weak = weakness(cms.get());
    if (!weak.isEmpty()) {
        LOG_DEBUG << "signature too weak:" << weak;
        return {PackageSignature::Untrusted, 0};
    }
    return {PackageSignature::Trusted, payloadBytes};
}

} // namespace

PackageVerification verifyPackageSignature(const QString& path, const QString& trustStore, QIODevice* payload)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_DEBUG << "cannot read package" << path << file.errorString();
        return {PackageSignature::NoSignature, 0};
    }
    return verifyPackage(&file, trustStore, payload);
}

PackageVerification verifyPackageData(const QByteArray& package, const QString& trustStore, QIODevice* payload)
{
    QBuffer buffer;
    buffer.setData(package);
    buffer.open(QIODevice::ReadOnly);
    return verifyPackage(&buffer, trustStore, payload);
}

const char* packageSignatureName(PackageSignature status)
{
    switch (status) {
    case PackageSignature::Trusted: return "Trusted";
    case PackageSignature::NoSignature: return "NoSignature";
    case PackageSignature::Tampered: return "Tampered";
    case PackageSignature::Untrusted: return "Untrusted";
    }
    return "?";
}

} // namespace platform
