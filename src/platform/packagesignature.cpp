// Stands for the Windows code-signing trust check of a downloaded file's publisher signature.
#include "packagesignature.h"

#include "constants.h"
#include "logprefix.h"
#include "platform/registry.h"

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

#include <memory>

namespace platform {

const QByteArray kPackageSignatureMagic = QByteArrayLiteral("~Orvanto package signature~\n");

namespace {

const QString kTrustStoreKey = QStringLiteral("UpdateTrustStore");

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

PackageVerification verifyPackageSignature(const QString& path, const QString& trustStore)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_DEBUG << "cannot read package" << path << file.errorString();
        return {PackageSignature::NoSignature, {}};
    }
    return verifyPackageData(file.readAll(), trustStore);
}

PackageVerification verifyPackageData(const QByteArray& package, const QString& trustStore)
{
    const int magicSize = kPackageSignatureMagic.size();
    if (package.size() < magicSize + 4 || !package.endsWith(kPackageSignatureMagic))
        return {PackageSignature::NoSignature, {}};

    const int lengthAt = package.size() - magicSize - 4;
    const quint32 derSize = qFromBigEndian<quint32>(package.constData() + lengthAt);
    if (derSize == 0 || derSize > quint32(lengthAt)) {
        LOG_DEBUG << "signature length out of range" << derSize;
        return {PackageSignature::Tampered, {}};
    }
    const QByteArray payload = package.left(lengthAt - int(derSize));
    const QByteArray der = package.mid(payload.size(), int(derSize));

    ERR_clear_error();
    BioPtr derBio = memoryBio(der);
    CmsPtr cms(derBio ? d2i_CMS_bio(derBio.get(), nullptr) : nullptr);
    if (!cms) {
        LOG_DEBUG << "signature does not parse" << takeOpenSslErrors();
        return {PackageSignature::Tampered, {}};
    }

    // First the signature over the payload alone: a failure here is a changed package.
    {
        BioPtr content = memoryBio(payload);
        const int ok = CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                                  CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
        if (ok != 1) {
            LOG_DEBUG << "signature does not match the package" << takeOpenSslErrors();
            return {PackageSignature::Tampered, {}};
        }
    }

    // Then the signer: it must chain to the trust store and be allowed to sign code.
    const QString storePath = trustStore.isEmpty() ? updateTrustStorePath() : trustStore;
    StorePtr store = loadTrustStore(storePath);
    if (!store) {
        LOG_DEBUG << "trust store cannot be loaded" << storePath << takeOpenSslErrors();
        return {PackageSignature::Untrusted, {}};
    }
    BioPtr content = memoryBio(payload);
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        LOG_DEBUG << "signer is not trusted" << takeOpenSslErrors();
        return {PackageSignature::Untrusted, {}};
    }
    CertStackPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) == 0) {
        LOG_DEBUG << "signature names no signer";
        return {PackageSignature::Untrusted, {}};
    }
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        if (!mayCodeSign(sk_X509_value(signers.get(), i))) {
            LOG_DEBUG << "signer lacks the codeSigning usage";
            return {PackageSignature::Untrusted, {}};
        }
    }
    const QString weak = weakness(cms.get());
    if (!weak.isEmpty()) {
        LOG_DEBUG << "signature too weak:" << weak;
        return {PackageSignature::Untrusted, {}};
    }
    return {PackageSignature::Trusted, payload};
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
