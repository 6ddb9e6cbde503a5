#pragma once
// Stands for the Windows code-signing trust check of a downloaded file's publisher signature.
//
// A package carries an appended CMS (PKCS#7) detached signature over its payload:
//   payload | DER SignedData | 4-byte big-endian length of the DER | "~Orvanto package signature~\n"
// The signer must chain to the trust store (a PEM bundle named by the product key's
// "UpdateTrustStore" value, default <install prefix>/share/orvanto/update-ca.pem) and carry
// the codeSigning extended key usage.

#include <QByteArray>
#include <QString>

class QIODevice;

namespace platform {

enum class PackageSignature {
    Trusted,     // intact, and signed by a trusted code-signing certificate
    NoSignature, // no signature trailer at all
    Tampered,    // trailer present, but the signature or the payload does not verify
    Untrusted,   // intact, but the signer does not chain to the trust store, may not sign code,
                 // or signs with an MD5/SHA-1 digest or an RSA key under 2048 bits
};

struct PackageVerification
{
    PackageSignature status = PackageSignature::NoSignature;
    qint64 payloadBytes = 0; // the size of the package without its signature; set when Trusted
};

// The trailer's closing marker.
extern const QByteArray kPackageSignatureMagic;

// The trust store in use: the "UpdateTrustStore" setting, else the installed default.
QString updateTrustStorePath();

// Verifies the package at path, reading it in pieces, so that memory stays the same whatever
// the package's size. trustStore empty: updateTrustStorePath(). When payload is given, the
// payload is written to it as it is read for the check that decides trust: what it holds is
// what was verified, to be used only when the result is Trusted.
PackageVerification verifyPackageSignature(const QString& path, const QString& trustStore = QString(),
                                           QIODevice* payload = nullptr);
// The same for a package already in memory.
PackageVerification verifyPackageData(const QByteArray& package, const QString& trustStore = QString(),
                                      QIODevice* payload = nullptr);

const char* packageSignatureName(PackageSignature status);

} // namespace platform
