/*
 * Checks package signature verification against packages built at test time. Each package is a
 * payload followed by a trailer: a DER CMS signature, its length as four big-endian bytes, and the
 * package signature magic. initTestCase needs the openssl tool and writes every fixture into
 * m_dir, making the CA first because every signer except stranger is issued by it with a section
 * of ext.cnf. verify_data signs the payload with each signer and digest and damages copies, and
 * verify writes each package to disk and compares the reported status, plus the extracted payload
 * for trusted ones. largePackage bounds memory on a 512 MiB package, and trustStoreFromSetting
 * follows the UpdateTrustStore setting.
 */
#include "constants.h"
#include "peakmemory.h"
#include "platform/packagesignature.h"
#include "platform/registry.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

using platform::PackageSignature;

// Registered so the expected status can be a column in verify_data.
Q_DECLARE_METATYPE(PackageSignature)

namespace {

// The signed content; trusted rows compare the extracted payload against it, and its 30 bytes set
// the offsets used in verify_data.
const QByteArray kPayload = QByteArrayLiteral("#!/bin/sh\necho update payload\n");

// Returns empty on any open failure, so a signature file that openssl never wrote shows up as an
// empty signature.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Appends the DER, its size as four big-endian bytes, then the magic; a 300-byte DER gets the
// length bytes 00 00 01 2c.
QByteArray trailer(const QByteArray& der)
{
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(der.size()), length.data());
    return der + length + platform::kPackageSignatureMagic;
}

} // namespace

// Verifies packages signed at test time: a CA (the trust store), a code-signing certificate
// from it, certificates from it without the codeSigning usage, and a signer outside the store.
class tst_PackageSignature : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void verify_data();
    void verify();
    void largePackage();
    void trustStoreFromSetting();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // True only when the tool exits with 0; otherwise its output is logged as a warning.
    bool openssl(const QStringList& args);
    bool makeSigner(const QString& name, const QString& extensions);
    QByteArray sign(const QString& signer, const QString& digest = QString());

    QTemporaryDir m_dir;
    QString m_openssl;
};

bool tst_PackageSignature::openssl(const QStringList& args)
{
    QByteArray output;
    const int rc = orvanto::test::runTool(m_openssl, args, 60000, &output);
    if (rc != 0)
        qWarning() << "openssl" << args << "failed:" << output;
    return rc == 0;
}

// extensions names a section of ext.cnf; the stranger signer ignores it and sets its usages
// inline.
bool tst_PackageSignature::makeSigner(const QString& name, const QString& extensions)
{
    // "rsa<bits>" signers have an RSA key of that size, the others an EC key.
    const QStringList ec = name.startsWith(QLatin1String("rsa"))
        ? QStringList{"-newkey", "rsa:" + name.mid(3), "-nodes"}
        : QStringList{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                      QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    if (name == QLatin1String("stranger")) {
        // Self-signed code-signing certificate: intact signatures, but not in the trust store.
        return openssl(QStringList{"req", "-x509"} + ec
                       + QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".pem"),
                                     "-days", "2", "-subj", "/CN=Stranger", "-addext",
                                     "extendedKeyUsage=codeSigning", "-addext",
                                     "keyUsage=digitalSignature"});
    }
    // Makes a request with a new key, then has the CA sign it with the chosen section; the serial
    // is taken from the name, so no serial file is needed.
    return openssl(QStringList{"req"} + ec
                   + QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".csr"),
                                 "-subj", "/CN=" + name})
        && openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey",
                    path("ca.key"), "-set_serial", QString::number(qHash(name)), "-days", "2",
                    "-out", path(name + ".pem"), "-extfile", path("ext.cnf"), "-extensions",
                    extensions});
}

// The output file name includes the digest, so signatures by one signer with different digests do
// not overwrite each other; an empty digest leaves openssl's default, and any failure returns an
// empty array.
QByteArray tst_PackageSignature::sign(const QString& signer, const QString& digest)
{
    QStringList args{"cms", "-sign", "-binary", "-outform", "DER", "-in", path("payload"), "-signer",
                     path(signer + ".pem"), "-inkey", path(signer + ".key"), "-out",
                     path(signer + digest + ".der")};
    if (!digest.isEmpty())
        args << "-md" << digest;
    if (!openssl(args))
        return {};
    return readAll(path(signer + digest + ".der"));
}

void tst_PackageSignature::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY2(!m_openssl.isEmpty(), "the openssl tool is needed to make the fixtures");

    QFile ext(path("ext.cnf"));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    // codesign grants the codeSigning usage, email only emailProtection, and plain no extended
    // usage at all.
    ext.write("[codesign]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=codeSigning\n"
              "[email]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=emailProtection\n"
              "[plain]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n");
    ext.close();
    QFile payload(path("payload"));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    payload.write(kPayload);
    payload.close();

    // The CA must exist before makeSigner, which signs with ca.pem and ca.key.
    QVERIFY(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2",
                     "-subj", "/CN=Update Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"}));
    QVERIFY(makeSigner("codesigner", "codesign"));
    QVERIFY(makeSigner("mailsigner", "email"));
    QVERIFY(makeSigner("plainsigner", "plain"));
    QVERIFY(makeSigner("stranger", QString()));
    // The RSA signers use the codesign section, so only their key type and size differ from
    // codesigner.
    QVERIFY(makeSigner("rsa1024", "codesign"));
    QVERIFY(makeSigner("rsa2048", "codesign"));
}

void tst_PackageSignature::verify_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<PackageSignature>("expected");

    const QByteArray good = sign("codesigner");
    QVERIFY(!good.isEmpty());
    const QByteArray signedPackage = kPayload + trailer(good);

    QByteArray changedPayload = signedPackage;
    // Byte 3 lies inside the payload, so the content no longer matches its signature.
    changedPayload[3] = changedPayload[3] ^ 0x01;
    // The signature value is the last element of the DER.
    QByteArray changedSignature = signedPackage;
    // The payload comes first, so the DER's last byte is at 30 + size − 1.
    const int lastDerByte = kPayload.size() + good.size() - 1;
    // Two bytes from the end keeps the DER structure intact while changing the signature value.
    changedSignature[lastDerByte - 2] = changedSignature[lastDerByte - 2] ^ 0x01;
    // A length of 0x7fffffff claims far more bytes than come before the trailer.
    QByteArray overlongLength = kPayload + good + QByteArray::fromHex("7fffffff")
        + platform::kPackageSignatureMagic;

    QTest::newRow("trusted") << signedPackage << PackageSignature::Trusted;
    QTest::newRow("no trailer") << kPayload << PackageSignature::NoSignature;
    QTest::newRow("empty file") << QByteArray() << PackageSignature::NoSignature;
    // Magic with nothing before it leaves no room for a length, so it counts as unsigned rather
    // than tampered.
    QTest::newRow("magic only") << platform::kPackageSignatureMagic << PackageSignature::NoSignature;
    QTest::newRow("tampered payload") << changedPayload << PackageSignature::Tampered;
    QTest::newRow("tampered signature") << changedSignature << PackageSignature::Tampered;
    // A length reaching before the start of the file is Tampered, not NoSignature.
    QTest::newRow("length past the start") << overlongLength << PackageSignature::Tampered;
    QTest::newRow("garbage signature") << kPayload + trailer("not a signature")
                                       << PackageSignature::Tampered;
    QTest::newRow("untrusted signer") << kPayload + trailer(sign("stranger"))
                                      << PackageSignature::Untrusted;
    QTest::newRow("email usage only") << kPayload + trailer(sign("mailsigner"))
                                      << PackageSignature::Untrusted;
    QTest::newRow("no extended usage") << kPayload + trailer(sign("plainsigner"))
                                       << PackageSignature::Untrusted;
    // Trusted signers, but digests or keys that can be forged.
    QTest::newRow("sha-256 digest") << kPayload + trailer(sign("codesigner", "sha256"))
                                    << PackageSignature::Trusted;
    // The signer is trusted and the signature intact, yet a SHA-1 digest is rejected.
    QTest::newRow("sha-1 digest") << kPayload + trailer(sign("codesigner", "sha1"))
                                  << PackageSignature::Untrusted;
    QTest::newRow("md5 digest") << kPayload + trailer(sign("rsa2048", "md5"))
                                << PackageSignature::Untrusted;
    QTest::newRow("rsa 2048") << kPayload + trailer(sign("rsa2048")) << PackageSignature::Trusted;
    // A 1024-bit RSA key is rejected even with the default digest and the codesign usage.
    QTest::newRow("rsa 1024") << kPayload + trailer(sign("rsa1024")) << PackageSignature::Untrusted;
}

void tst_PackageSignature::verify()
{
    QFETCH(QByteArray, package);
    QFETCH(PackageSignature, expected);

    QFile file(path("package.bin"));
    // Truncated because every row writes to the same file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(package);
    file.close();

    QBuffer payload;
    // Only trusted rows check what lands here.
    payload.open(QIODevice::WriteOnly);
    const platform::PackageVerification result =
        platform::verifyPackageSignature(file.fileName(), path("ca.pem"), &payload);
    // Compared by name so a mismatch prints readable statuses.
    QCOMPARE(platform::packageSignatureName(result.status), platform::packageSignatureName(expected));
    if (expected == PackageSignature::Trusted) {
        QCOMPARE(payload.data(), kPayload);
        QCOMPARE(result.payloadBytes, qint64(kPayload.size()));
    }
}

// A package far larger than what may be held in memory is checked in pieces: the process
// grows by little more than OpenSSL's buffers, and the payload written out is the one signed.
void tst_PackageSignature::largePackage()
{
    // 512 MiB of payload against a 64 MiB allowance, so holding even an eighth of it would fail.
    constexpr qint64 kPayloadBytes = qint64(512) * 1024 * 1024;
    constexpr qint64 kHeldLimit = 64 * 1024 * 1024;
    // Sparse: all zeros, fast to read and taking no disk space.
    QFile package(path("large.bin"));
    QVERIFY(package.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Resizing extends the file with zeros.
    QVERIFY(package.resize(kPayloadBytes));
    package.close();
    // The whole zero-filled file is signed before the trailer is added.
    QVERIFY(openssl({"cms", "-sign", "-binary", "-outform", "DER", "-in", path("large.bin"), "-signer",
                     path("codesigner.pem"), "-inkey", path("codesigner.key"), "-out", path("large.der")}));
    // The trailer goes after the signed bytes, as in every other package.
    QVERIFY(package.open(QIODevice::Append));
    package.write(trailer(readAll(path("large.der"))));
    package.close();

    QFile payload(path("large.payload"));
    QVERIFY(payload.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The returned figure is the baseline; 0 or less means this system gives no resident-set
    // figures.
    const qint64 before = orvanto::test::resetPeakMemory();
    QVERIFY2(before > 0, "no resident set figures");
    const platform::PackageVerification result =
        platform::verifyPackageSignature(package.fileName(), path("ca.pem"), &payload);
    const qint64 held = orvanto::test::peakMemory() - before;
    payload.close();
    qInfo("peak resident set %lld KiB above the start", held / 1024);
    QCOMPARE(platform::packageSignatureName(result.status), "Trusted");
    // payloadBytes counts only the signed part, not the trailer.
    QCOMPARE(result.payloadBytes, kPayloadBytes);
    QCOMPARE(payload.size(), kPayloadBytes);
    QVERIFY2(held < kHeldLimit, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
}

void tst_PackageSignature::trustStoreFromSetting()
{
    const QByteArray package = kPayload + trailer(sign("codesigner"));
    // With no setting, the default trust store is used.
    QVERIFY(platform::updateTrustStorePath().endsWith(QLatin1String("/share/orvanto/update-ca.pem")));

    platform::registry(REG_PATH).setValue(QStringLiteral("UpdateTrustStore"), path("ca.pem"));
    QCOMPARE(platform::updateTrustStorePath(), path("ca.pem"));
    // Once UpdateTrustStore is set, it alone decides the trust store.
    QCOMPARE(int(platform::verifyPackageData(package).status), int(PackageSignature::Trusted));

    platform::registry(REG_PATH).setValue(QStringLiteral("UpdateTrustStore"), path("missing.pem"));
    // A setting naming a missing file does not fall back to the default; the package is Untrusted.
    QCOMPARE(int(platform::verifyPackageData(package).status), int(PackageSignature::Untrusted));
    // Removed so the default path holds for anything run after this.
    platform::registry(REG_PATH).remove(QStringLiteral("UpdateTrustStore"));
}

ORVANTO_TEST_MAIN(tst_PackageSignature)
#include "tst_packagesignature.moc"
