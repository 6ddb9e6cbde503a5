#include "updatesoft.h"

#include "constants.h"
#include "logprefix.h"
#include "net/replyguard.h"
#include "platform/openwithsystem.h"
#include "platform/packagesignature.h"
#include "platform/servicehost.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

qint64 UpdateSoft::s_packageLimit = qint64(1) << 30;
int UpdateSoft::s_packageDeadlineFloorMs = 2 * 60 * 1000;
qint64 UpdateSoft::s_packageBytesPerSecond = 64 * 1024;

namespace {

constexpr qint64 kPackageReadBufferBytes = 1024 * 1024;
// Longer names do not fit the file system, with the suffix of the file written meanwhile.
constexpr int kMaxPackageNameBytes = 200;

// The update check's address, on the service host as it is set now.
QString updateUrl()
{
    return platform::serviceHost() + PlatformPaths::kUpdate;
}

void remind(const QString& title, const QString& text)
{
    QMessageBox::information(nullptr, title, text, QMessageBox::Yes);
}

} // namespace

UpdateSoft::UpdateSoft(QObject* parent)
    : QObject(parent)
    , m_postJson(new PostDataJson(PostDataJson::Call::Query))
    , m_quit([] { QCoreApplication::exit(0); })
{
    connect(m_postJson, &PostDataJson::postJsonFinished, this, &UpdateSoft::slotPostGetVerFinished);
    connect(&m_downloadManager, &QNetworkAccessManager::finished, this, &UpdateSoft::downloadFinished);
}

UpdateSoft::~UpdateSoft()
{
    delete m_postJson;
}

void UpdateSoft::setQuitHandler(std::function<void()> quit)
{
    m_quit = std::move(quit);
}

void UpdateSoft::finishCheck()
{
    m_running = false;
}

void UpdateSoft::startPostUrl()
{
    if (m_running) {
        LOG_DEBUG << "an update check is already running";
        return;
    }
    m_running = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_postJson->m_url = updateUrl();
    m_postJson->m_data.clear();
    m_postJson->start();
    LOG_DEBUG << "update check sent";
}

bool UpdateSoft::isNewerVersion(const QString& received, const QString& current)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    const QStringList theirs = received.split(QLatin1Char('.'));
    const QStringList ours = current.split(QLatin1Char('.'));
    if (theirs.size() != 3 || ours.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!number.match(theirs.at(i)).hasMatch() || !number.match(ours.at(i)).hasMatch())
            return false;
        const int a = theirs.at(i).toInt();
        const int b = ours.at(i).toInt();
        if (a != b)
            return a > b;
    }
    return false;
}

void UpdateSoft::slotPostGetVerFinished(QNetworkReply* reply)
{
    LOG_DEBUG << "update check answered";
    QApplication::restoreOverrideCursor();
    if (reply->error() != QNetworkReply::NoError) {
        LOG_DEBUG << reply->error();
        const int error = reply->error();
        reply->deleteLater();
        remind(QStringLiteral("网络异常"), QStringLiteral("网络错误:%1\r\n请检查网络！").arg(error));
        finishCheck();
        return;
    }
    const PlatformReply envelope(reply); // releases the reply
    if (!envelope.isSuccess() || !envelope.hasData()) {
        finishCheck();
        return;
    }
    const QString version = envelope.data().value(QStringLiteral("version")).toString();
    const QString url = envelope.data().value(QStringLiteral("url")).toString();
    LOG_DEBUG << version;
    if (isNewerVersion(version, QCoreApplication::applicationVersion())) {
        m_version = version;
        startDownloadSoft(url);
    } else {
        remind(QStringLiteral("提醒"), QStringLiteral("已经是最新版本"));
        finishCheck();
    }
}

void UpdateSoft::startDownloadSoft(const QString& url)
{
    LOG_DEBUG << "downloading the package";
    const QUrl address(url);
    // The address comes from the reply: a local file or a FIFO is never read as the package.
    if (PostDataJson::refuseUnfetchable(address, this,
                                        [this](QNetworkReply* reply) { downloadFinished(reply); }))
        return;
    // Written as it arrives, never held whole in memory; nothing replaces the saved package
    // until the download is complete.
    const QString path = saveFileName(address);
    m_package = std::make_unique<QSaveFile>(path);
    m_packageBytes = 0;
    if (path.isEmpty() || !m_package->open(QIODevice::WriteOnly)) {
        LOG_DEBUG << "cannot write the package" << m_package->errorString();
        m_package.reset();
        remind(QStringLiteral("提醒"), QStringLiteral("请重新在线更新"));
        finishCheck();
        return;
    }
    QNetworkRequest request(address);
    ReplyGuard::askIdentity(request);
    // A download that stalls this long without a byte ends with an error.
    PostDataJson::applyTransferTimeout(request);
    // writePackage() writes what arrives and counts it against the limit: no size cap of a
    // guard is needed. The read buffer keeps the reply from taking more off the network than
    // waits to be written; it is set before the event loop runs again, so before the first byte.
    QNetworkReply* reply = m_downloadManager.get(request);
    reply->setReadBufferSize(kPackageReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { writePackage(reply); });
    // The deadline starts at the floor and grows to what the announced size needs.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // Never before the deadline: a coarse timer may fire up to 5 % early.
    deadline->setTimerType(Qt::PreciseTimer);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        ReplyGuard::refuse(reply, QStringLiteral("package not complete within its deadline"));
    });
    QElapsedTimer clock;
    clock.start();
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, deadline, clock] {
        if (ReplyGuard::refuseEncoded(reply))
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int ms = packageDeadline(length.isValid() ? length.toLongLong() : -1);
        deadline->start(int(std::max<qint64>(0, ms - clock.elapsed())));
    });
    connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(packageDeadline(0));
}

int UpdateSoft::packageDeadline(qint64 announcedBytes)
{
    // Unknown: as long as the largest package allowed needs.
    const qint64 bytes = announcedBytes < 0 ? s_packageLimit : std::min(announcedBytes, s_packageLimit);
    const qint64 ms = s_packageDeadlineFloorMs + bytes * 1000 / std::max<qint64>(1, s_packageBytesPerSecond);
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

void UpdateSoft::setPackageDeadline(int floorMs, qint64 bytesPerSecond)
{
    s_packageDeadlineFloorMs = floorMs;
    s_packageBytesPerSecond = bytesPerSecond;
}

void UpdateSoft::writePackage(QNetworkReply* reply)
{
    if (!m_package)
        return;
    const QByteArray chunk = reply->readAll();
    m_packageBytes += chunk.size();
    if (m_packageBytes > s_packageLimit) {
        ReplyGuard::refuse(reply, QStringLiteral("package over %1 bytes").arg(s_packageLimit));
        return;
    }
    if (m_package->write(chunk) != chunk.size()) {
        LOG_DEBUG << "cannot write the package" << m_package->errorString();
        ReplyGuard::refuse(reply, QStringLiteral("package not writable"));
    }
}

void UpdateSoft::setPackageLimit(qint64 bytes)
{
    s_packageLimit = bytes;
}

void UpdateSoft::downloadFinished(QNetworkReply* reply)
{
    LOG_DEBUG << "package download finished";
    reply->deleteLater();
    if (m_package && reply->isOpen())
        writePackage(reply);
    std::unique_ptr<QSaveFile> package = std::move(m_package);
    if (reply->error() != QNetworkReply::NoError) {
        LOG_DEBUG << reply->error();
        if (package)
            package->cancelWriting();
        remind(QStringLiteral("网络异常"), QStringLiteral("网络错误:%1").arg(int(reply->error())));
        finishCheck();
        return;
    }
    // A redirect that was not followed has no error of its own, and its body is no package.
    const bool whole = ReplyGuard::hasSuccessStatus(reply) && ReplyGuard::arrivedWhole(reply, m_packageBytes);
    if (package && !whole)
        package->cancelWriting();
    if (package && whole && package->commit()) {
        startUpdateSoft(package->fileName());
    } else {
        if (package)
            LOG_DEBUG << "cannot write the package" << package->errorString();
        remind(QStringLiteral("提醒"), QStringLiteral("请重新在线更新"));
        finishCheck();
    }
}

QString UpdateSoft::updateFolder()
{
    return QDir::homePath() + QLatin1Char('/') + APP_TITLE;
}

QString UpdateSoft::payloadPath(const QString& packagePath)
{
    const QFileInfo package(packagePath);
    return package.path() + QStringLiteral("/unpacked/") + package.fileName();
}

QString UpdateSoft::packageFileName(const QUrl& url, const QString& version)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]*$"));
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (plainName.match(name).hasMatch() && QFile::encodeName(name).size() <= kMaxPackageNameBytes)
        return name;
    return QStringLiteral("orvanto-update-") + version;
}

QString UpdateSoft::saveFileName(const QUrl& url)
{
    const QString folder = updateFolder();
    if (!QDir().mkpath(folder)) {
        // Never fall back to the working folder.
        LOG_DEBUG << "cannot make the update folder" << folder;
        return QString();
    }
    const QString path = folder + QLatin1Char('/') + packageFileName(url, m_version);
    if (QFile::exists(path))
        QFile::remove(path);
    return path;
}

void UpdateSoft::startUpdateSoft(const QString& path)
{
    LOG_DEBUG << path;
    const int answer = QMessageBox::information(nullptr, QStringLiteral("在线更新"),
                                                QStringLiteral("是否退出程序并更新？"),
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        finishCheck();
        return;
    }

    // What is opened is the verified payload, without the signature, in a file of its own:
    // the signed package stays as it was downloaded. The payload is written as the check reads
    // it, so what is opened is exactly what was verified.
    const QString installer = payloadPath(path);
    QSaveFile payload(installer);
    if (!QDir().mkpath(QFileInfo(installer).path()) || !payload.open(QIODevice::WriteOnly)) {
        LOG_DEBUG << "the payload could not be written" << payload.errorString();
        remind(QStringLiteral("提醒"), QStringLiteral("请重新在线更新"));
        finishCheck();
        return;
    }
    const platform::PackageVerification verification = platform::verifyPackageSignature(path, QString(), &payload);
    if (verification.status != platform::PackageSignature::Trusted) {
        payload.cancelWriting();
        LOG_DEBUG << "package refused:" << platform::packageSignatureName(verification.status);
        remind(QStringLiteral("提醒"), QStringLiteral("更新包的签名无效，未开始更新。"));
        finishCheck();
        return;
    }
    if (!payload.commit()) {
        LOG_DEBUG << "the payload could not be written" << payload.errorString();
        remind(QStringLiteral("提醒"), QStringLiteral("请重新在线更新"));
        finishCheck();
        return;
    }
    if (!platform::openWithSystem(installer)) {
        // Typically no desktop handler (xdg-open) is installed.
        LOG_DEBUG << "the installer could not be started" << installer;
        remind(QStringLiteral("提醒"),
               QStringLiteral("无法启动安装程序，请手动打开：\n%1").arg(QDir::toNativeSeparators(installer)));
        finishCheck();
        return;
    }
    m_quit();
}
