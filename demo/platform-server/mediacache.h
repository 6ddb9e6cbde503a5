#pragma once
// Media and signing material of the demo platform server, made once in a cache folder that
// several processes may share: MP4 clips and PNG pictures (ffmpeg), a test CA with a
// code-signing certificate and the update packages signed with it (openssl).

#include <QString>
#include <QStringList>

namespace demo {

class MediaCache {
public:
    explicit MediaCache(const QString& cacheDir);

    // Makes whatever is missing; safe against other processes doing the same at once.
    bool prepare(QString* error);

    QString mediaDir() const;  // clips and pictures, served under /media/
    QString updateDir() const; // packages, served under /update/
    QString caBundlePath() const;

    static QString payloadText();

private:
    bool makeMedia(QString* error);
    bool makeSigning(QString* error);
    bool makePackages(QString* error);
    bool run(const QString& program, const QStringList& args, QString* error) const;
    bool sign(const QString& payload, const QString& cert, const QString& key,
              const QString& package, QString* error) const;

    QString m_dir;
};

} // namespace demo
