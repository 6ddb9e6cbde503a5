#pragma once
// The client's self-update: asks the service host for the newest version, downloads a newer
// package into a folder of the home folder, asks whether to quit and update, and hands the
// package's verified payload to the desktop before it ends the application.

#include "net/boundednetworkmanager.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PostDataJson;
class QNetworkReply;
class QSaveFile;
class QUrl;

class UpdateSoft : public QObject
{
    Q_OBJECT
public:
    explicit UpdateSoft(QObject* parent = nullptr);
    ~UpdateSoft() override;

    void startDownloadSoft(const QString& url);
    QString saveFileName(const QUrl& url);
    void startUpdateSoft(const QString& path);

    // Three decimal parts each, compared part by part: the first part that differs decides.
    // Anything else is never newer.
    static bool isNewerVersion(const QString& received, const QString& current);
    // The name the package is saved under inside the update folder: the address's last path
    // segment when it is a plain file name short enough for the file system, else one of our
    // own built from the version.
    static QString packageFileName(const QUrl& url, const QString& version);
    // The folder of downloaded packages: <home>/<title>.
    static QString updateFolder();
    // Where the verified payload of the package at packagePath is written and opened from:
    // the "unpacked" folder beside it, under the package's name.
    static QString payloadPath(const QString& packagePath);
    // A package larger than this is refused while it downloads (1 GiB; tests lower it).
    static void setPackageLimit(qint64 bytes);
    // How long the package download may take from its request to its last byte: the floor,
    // plus the time the announced size needs at the slowest rate allowed. A size not announced
    // (-1) counts as the package limit.
    static int packageDeadline(qint64 announcedBytes);
    // The floor (2 min) and the slowest rate (64 KiB/s) of the deadline (tests lower them).
    static void setPackageDeadline(int floorMs, qint64 bytesPerSecond);

    // What ends the application once the package has been handed over (tests replace it).
    void setQuitHandler(std::function<void()> quit);
    bool isRunning() const { return m_running; }

public slots:
    void startPostUrl();
    virtual void slotPostGetVerFinished(QNetworkReply* reply);
    void downloadFinished(QNetworkReply* reply);

private:
    void finishCheck();
    void writePackage(QNetworkReply* reply);

    PostDataJson* m_postJson;
    BoundedNetworkManager m_downloadManager;
    bool m_running = false; // a check runs from its request until its last box
    QString m_version;      // the version being fetched
    std::function<void()> m_quit;
    std::unique_ptr<QSaveFile> m_package; // the package being downloaded
    qint64 m_packageBytes = 0;
    static qint64 s_packageLimit;
    static int s_packageDeadlineFloorMs;
    static qint64 s_packageBytesPerSecond;
};
