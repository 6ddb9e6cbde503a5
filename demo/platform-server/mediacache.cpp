/*
 * Builds, in one cache folder, the files the demo server hands out. It runs ffmpeg for MP4 clips
 * and PNG pictures. It runs openssl for a test CA, a signer it issued and an unrelated self-signed
 * code-signing certificate, then writes update packages signed with each, plus one altered after
 * signing. prepare creates the folders, takes a lock file shared by every process using the
 * folder, then runs makeMedia, makeSigning and makePackages in that order, stopping at the first
 * failure; the packages need the keys made just before. Each step first checks a marker file and
 * skips work already done, and builds under a part name or temporary folder that is renamed into
 * place only when complete.
 */
#include "mediacache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <iterator>

namespace demo {

namespace {

// The tools are run by fixed absolute path, not looked up on PATH.
const QString kFfmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString kOpenssl = QStringLiteral("/usr/bin/openssl");
// Ends each signed package, which is laid out as payload, DER signature, signature length in 4
// big-endian bytes, then this line.
const QByteArray kSignatureMagic = QByteArrayLiteral("~Orvanto package signature~\n");

// size is ffmpeg's WIDTHxHEIGHT, seconds the duration of both streams and tone the sine frequency
// in Hz.
struct Clip {
    const char* name;
    const char* size;
    int seconds;
    int tone;
};
// The short clips serve the tests; the courses of the seed play the lessons, which last long
// enough to try the player with (small sizes but one keep the first start cheap).
const Clip kClips[] = {{"clip-a.mp4", "640x360", 4, 440},
                       {"clip-b.mp4", "640x360", 3, 660},
                       {"clip-1080p.mp4", "1920x1080", 2, 880},
                       {"lesson-a.mp4", "640x360", 60, 440},
                       {"lesson-b.mp4", "480x270", 60, 660},
                       {"lesson-1080p.mp4", "1920x1080", 60, 880}};

// Written beside the clips once they are all made: clips of an earlier description are made again.
QString clipsDescription()
{
    // One line per clip, e.g. "clip-a.mp4 640x360 4 440"; changing any field of kClips changes
    // this text, so makeMedia finds the stamp outdated.
    QStringList lines;
    for (const Clip& c : kClips)
        lines << QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(c.name), QLatin1String(c.size)).arg(c.seconds).arg(c.tone);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// source is an ffmpeg lavfi source; count frames are taken and each is written as its own PNG,
// numbered from 1.
struct Pictures {
    const char* pattern; // ffmpeg image sequence name
    const char* source;
    int count;
};
const Pictures kPictures[] = {{"cover-%d.png", "testsrc2=size=450x254:rate=1", 6},
                              {"avatar-%d.png", "testsrc=size=128x128:rate=1", 4},
                              {"advert-%d.png", "testsrc2=size=700x300:rate=1", 4}};

QStringList lavfi(const QString& source)
{
    // Makes ffmpeg read a generated filter graph instead of a file.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
}

// Writes path.part, then removes path and renames over it, because QFile::rename does not replace
// an existing file; on failure error names the .part file.
bool writeFile(const QString& path, const QByteArray& data, QString* error)
{
    QFile f(path + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
        return false;
    }
    f.close();
    QFile::remove(path);
    if (!f.rename(path)) {
        *error = QStringLiteral("cannot rename %1").arg(f.fileName());
        return false;
    }
    return true;
}

// A missing or unreadable file reads as empty, which callers treat as absent.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

MediaCache::MediaCache(const QString& cacheDir)
    : m_dir(QDir(cacheDir).absolutePath())
{
}

QString MediaCache::mediaDir() const { return m_dir + QStringLiteral("/media"); }
QString MediaCache::updateDir() const { return m_dir + QStringLiteral("/update"); }
QString MediaCache::caBundlePath() const { return m_dir + QStringLiteral("/pki/ca.pem"); }

QString MediaCache::payloadText()
{
    return QStringLiteral("Orvanto 2.9.0 update package (demo payload)\n");
}

bool MediaCache::prepare(QString* error)
{
    // mkpath also succeeds when the folder already exists.
    for (const QString& d : {m_dir, mediaDir(), updateDir(), m_dir + QStringLiteral("/pki")}) {
        if (!QDir().mkpath(d)) {
            *error = QStringLiteral("cannot create %1").arg(d);
            return false;
        }
    }
    // A lock older than five minutes counts as stale and is taken over; otherwise this waits up to
    // five minutes for the other process, whose finished files the steps below then find and skip.
    // The lock is released when this object goes out of scope.
    QLockFile lock(m_dir + QStringLiteral("/prepare.lock"));
    lock.setStaleLockTime(5 * 60 * 1000);
    if (!lock.tryLock(5 * 60 * 1000)) {
        *error = QStringLiteral("the cache %1 stays locked by another process").arg(m_dir);
        return false;
    }
    return makeMedia(error) && makeSigning(error) && makePackages(error);
}

// Runs one tool with stdout and stderr merged, allowing 10 s to start and 120 s to finish. A
// timeout, crash or nonzero exit puts up to the last 2000 bytes of its output in error.
bool MediaCache::run(const QString& program, const QStringList& args, QString* error) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, p.errorString());
        return false;
    }
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Kill and a short wait so that a timed-out tool does not outlive the call.
        p.kill();
        p.waitForFinished(2000);
        *error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll().right(2000)));
        return false;
    }
    return true;
}

bool MediaCache::makeMedia(QString* error)
{
    const QString dir = mediaDir() + QLatin1Char('/');
    const QStringList common = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")};
    const QString stamp = dir + QStringLiteral("clips.txt");
    const QByteArray description = clipsDescription().toUtf8();
    // A missing stamp reads as empty and so also counts as outdated; then every clip is removed
    // and made again, otherwise only missing clips are made.
    const bool current = readFile(stamp) == description;
    int nth = 0;
    for (const Clip& c : kClips) {
        ++nth;
        const QString out = dir + QLatin1String(c.name);
        if (!current)
            QFile::remove(out);
        if (QFileInfo::exists(out))
            continue;
        // The first start takes a while: say what is being made.
        fprintf(stderr, "Making demo media %d/%d: %s (%s, %d s)\n", nth, int(std::size(kClips)), c.name,
                c.size, c.seconds);
        fflush(stderr);
        // Encoding goes to a part- name so that an interrupted run leaves nothing under the clip's
        // own name.
        const QString part = dir + QStringLiteral("part-") + QLatin1String(c.name);
        QStringList args = common;
        // A 25 fps test pattern with a sine tone; -g 25 gives one keyframe per second and
        // +faststart puts the index before the media data.
        args << lavfi(QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(QLatin1String(c.size)).arg(c.seconds))
             << lavfi(QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(c.tone).arg(c.seconds))
             << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-g") << QStringLiteral("25") << QStringLiteral("-c:a") << QStringLiteral("aac")
             << QStringLiteral("-b:a") << QStringLiteral("64k") << QStringLiteral("-movflags")
             << QStringLiteral("+faststart") << QStringLiteral("-shortest") << part;
        if (!run(kFfmpeg, args, error) || !QFile::rename(part, out)) {
            // Only a failed rename leaves error unset by run.
            if (error->isEmpty())
                *error = QStringLiteral("cannot rename %1").arg(part);
            return false;
        }
    }
    // The stamp is written after all clips exist, so a run stopped midway leaves it outdated and
    // the next run remakes every clip.
    if (!current && !writeFile(stamp, description, error))
        return false;
    for (const Pictures& p : kPictures) {
        const QString pattern = QLatin1String(p.pattern);
        // For "cover-%d.png", nth(3) gives "cover-3.png".
        const auto nth = [&](int i) { return QString(pattern).replace(QLatin1String("%d"), QString::number(i)); };
        // The numbered files are renamed in order, so the last one existing means the whole set
        // was moved.
        if (QFileInfo::exists(dir + nth(p.count)))
            continue; // the last picture is renamed last
        // The temporary folder and anything left in it are removed when it goes out of scope.
        QTemporaryDir tmp(dir + QStringLiteral("part-XXXXXX"));
        QStringList args = common;
        args << lavfi(QLatin1String(p.source)) << QStringLiteral("-frames:v") << QString::number(p.count)
             << QStringLiteral("-start_number") << QStringLiteral("1") << tmp.filePath(pattern);
        if (!run(kFfmpeg, args, error))
            return false;
        for (int i = 1; i <= p.count; ++i) {
            QFile::remove(dir + nth(i));
            if (!QFile::rename(tmp.filePath(nth(i)), dir + nth(i))) {
                *error = QStringLiteral("ffmpeg made no %1").arg(nth(i));
                return false;
            }
        }
    }
    return true;
}

bool MediaCache::makeSigning(QString* error)
{
    const QString pki = m_dir + QStringLiteral("/pki/");
    // Both the CA bundle and the untrusted certificate must exist; otherwise the whole set is made
    // again.
    if (QFileInfo::exists(caBundlePath()) && QFileInfo::exists(pki + QStringLiteral("other.pem")))
        return true;
    QTemporaryDir tmp(pki + QStringLiteral("part-XXXXXX"));
    const auto t = [&](const char* name) { return tmp.filePath(QLatin1String(name)); };
    // Extensions for the signer: not a CA, signing only, code signing, and key identifiers that
    // link it to the CA.
    QFile ext(t("signer.ext"));
    if (!ext.open(QIODevice::WriteOnly)
        || ext.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=codeSigning\nsubjectKeyIdentifier=hash\n"
                     "authorityKeyIdentifier=keyid\n") < 0) {
        *error = QStringLiteral("cannot write %1").arg(ext.fileName());
        return false;
    }
    ext.close();
    // Makes an unencrypted RSA 2048 key and a self-signed certificate valid for 3650 days with the
    // given subject and extensions.
    const auto selfSigned = [&](const QString& key, const QString& cert, const QString& subject,
                                const QStringList& extensions) {
        QStringList args = {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                            QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("3650"),
                            QStringLiteral("-subj"), subject};
        for (const QString& e : extensions)
            args << QStringLiteral("-addext") << e;
        return run(kOpenssl, args, error);
    };
    // The openssl runs are chained with &&, so the first failure stops the rest with its message
    // in error.
    const bool ok =
        selfSigned(t("ca.key"), t("ca.pem"), QStringLiteral("/CN=Orvanto Demo Root CA"),
                   {QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && run(kOpenssl,
               {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), t("signer.key"), QStringLiteral("-out"), t("signer.csr"),
                QStringLiteral("-subj"), QStringLiteral("/CN=Orvanto Demo Publisher")},
               error)
        && run(kOpenssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), t("signer.csr"),
                QStringLiteral("-CA"), t("ca.pem"), QStringLiteral("-CAkey"), t("ca.key"),
                QStringLiteral("-set_serial"), QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("3650"),
                QStringLiteral("-extfile"), t("signer.ext"), QStringLiteral("-out"), t("signer.pem")},
               error)
        // A code-signing certificate that no trusted CA issued.
        && selfSigned(t("other.key"), t("other.pem"), QStringLiteral("/CN=Unknown Publisher"),
                      {QStringLiteral("extendedKeyUsage=codeSigning")});
    if (!ok)
        return false;
    // The CA bundle goes last: its presence says the set is complete.
    for (const char* name : {"signer.key", "signer.pem", "ca.key", "other.key", "other.pem", "ca.pem"}) {
        // Removed first because the rename does not replace an existing file.
        QFile::remove(pki + QLatin1String(name));
        if (!QFile::rename(t(name), pki + QLatin1String(name))) {
            *error = QStringLiteral("cannot move %1 into %2").arg(QLatin1String(name), pki);
            return false;
        }
    }
    return true;
}

// openssl writes the DER signature to package.sig, which is read back and removed. The package is
// then payload plus signature, its length and the magic line; e.g. a 1200-byte signature gets the
// length bytes 00 00 04 B0.
bool MediaCache::sign(const QString& payload, const QString& cert, const QString& key,
                      const QString& package, QString* error) const
{
    const QString der = package + QStringLiteral(".sig");
    if (!run(kOpenssl,
             {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"), QStringLiteral("-md"),
              QStringLiteral("sha256"), QStringLiteral("-in"), payload, QStringLiteral("-signer"), cert,
              QStringLiteral("-inkey"), key, QStringLiteral("-outform"), QStringLiteral("DER"),
              QStringLiteral("-out"), der},
             error))
        return false;
    const QByteArray signature = readFile(der);
    QFile::remove(der);
    if (signature.isEmpty()) {
        *error = QStringLiteral("openssl wrote no signature");
        return false;
    }
    uchar length[4];
    qToBigEndian<quint32>(quint32(signature.size()), length);
    return writeFile(package,
                     readFile(payload) + signature + QByteArray(reinterpret_cast<const char*>(length), 4)
                         + kSignatureMagic,
                     error);
}

bool MediaCache::makePackages(QString* error)
{
    const QString dir = updateDir() + QLatin1Char('/');
    const QString pki = m_dir + QStringLiteral("/pki/");
    const QString tampered = dir + QStringLiteral("orvanto-update-tampered.bin");
    // The tampered package is written last, so its presence means all four files exist.
    if (QFileInfo::exists(tampered))
        return true;
    const QString payload = dir + QStringLiteral("orvanto-update-unsigned.bin");
    const QString signedPackage = dir + QStringLiteral("orvanto-update-signed.bin");
    if (!writeFile(payload, payloadText().toUtf8(), error)
        || !sign(payload, pki + QStringLiteral("signer.pem"), pki + QStringLiteral("signer.key"), signedPackage, error)
        || !sign(payload, pki + QStringLiteral("other.pem"), pki + QStringLiteral("other.key"),
                 dir + QStringLiteral("orvanto-update-untrusted.bin"), error))
        return false;
    QByteArray bytes = readFile(signedPackage);
    // XOR with 0x20 flips one bit of the first byte (0x4F becomes 0x6F), so the signature no
    // longer matches the payload.
    bytes[0] = char(bytes.at(0) ^ 0x20); // the payload changed after signing
    return writeFile(tampered, bytes, error);
}

} // namespace demo
