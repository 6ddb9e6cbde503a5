/*
 * Keeps one HttpReply per address string, made on demand by createTransfer(), which connects the
 * reply's signals to this manager. addTask() and resumeTask() start or continue that transfer and,
 * on a nonzero code, leave a readable reason in m_failure through noteFailure(). Each start resets
 * the address's Reference, so UpdateProcess() measures speed from the first progress report of the
 * current request. Finish() drops both the transfer and its Reference before telling the row.
 */
#include "download.h"

#include "httpreply.h"
#include "constants.h"
#include "download/disk/downloadnames.h"
#include "logprefix.h"
#include "platform/paths.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

DownLoad::DownLoad(QObject* parent)
    : QObject(parent)
{
}

DownLoad::~DownLoad()
{
    // The transfers end their requests; what they wrote stays for the next start.
    qDeleteAll(m_replies);
    m_replies.clear();
}

void DownLoad::setStallTimeout(int ms)
{
    // Kept for transfers made later (createTransfer applies it) as well as set on those already
    // kept.
    m_stallTimeoutMs = ms;
    for (HttpReply* reply : qAsConst(m_replies))
        reply->setStallTimeout(ms);
}

HttpReply* DownLoad::createTransfer(const QUrl& url)
{
    auto* reply = new HttpReply(url);
    reply->setStallTimeout(m_stallTimeoutMs);
    connect(reply, &HttpReply::downProcess, this, &DownLoad::UpdateProcess);
    connect(reply, &HttpReply::sendFinished, this, &DownLoad::Finish);
    connect(reply, &HttpReply::interrupted, this, &DownLoad::interrupted);
    connect(reply, &HttpReply::writeFailed, this, &DownLoad::writeFailed);
    m_replies.insert(url.toString(), reply);
    return reply;
}

void DownLoad::forget(const QString& key)
{
    m_references.remove(key);
    delete m_replies.take(key);
}

QString DownLoad::addTask(QUrl url, QString title)
{
    const QString key = url.toString();
    HttpReply* reply = m_replies.value(key);
    if (!reply)
        reply = createTransfer(url);
    // A fresh Reference, so the speed of this request is not measured from an earlier one's bytes.
    m_references.insert(key, Reference());
    const int code = reply->downLoad(title);
    if (code != 0) {
        LOG_DEBUG << "download not started, code" << code;
        noteFailure(*reply, url, reply->getFileName(), code);
        forget(key);
        return QString();
    }
    m_failure.clear();
    return reply->getFileName();
}

int DownLoad::resumeTask(QUrl url, QString fileName)
{
    const QString key = url.toString();
    m_references.insert(key, Reference());
    HttpReply* reply = m_replies.value(key);
    const bool created = !reply;
    if (created)
        reply = createTransfer(url);
    // A transfer made by this call goes on with restart() on the given file; one already kept goes
    // on with downLoad().
    const int code = created ? reply->restart(fileName) : reply->downLoad(fileName);
    m_failure.clear();
    if (code != 0) {
        LOG_DEBUG << "download not resumed, code" << code;
        noteFailure(*reply, url, fileName, code);
        // Only a transfer made by this call is dropped; one kept from before stays in m_replies,
        // where pauseTask() and a later resumeTask() find it.
        if (created)
            forget(key);
    }
    return code;
}

void DownLoad::noteFailure(const HttpReply& reply, const QUrl& url, const QString& file, int code)
{
    // Only a new file that could not be made leaves its reason with the transfer; what a
    // paused one holds is of its earlier stop.
    m_failure = code == HttpReply::OpenFailed ? reply.failure() : QString();
    if (!m_failure.isEmpty())
        return;
    switch (code) {
    // The reason is chosen by what is wrong: the address or an empty name first, then a name that
    // is a link, else a file outside the download folder.
    case HttpReply::NotDownloadable:
        if (file.isEmpty() || !DownloadNames::isDownloadable(url))
            m_failure = QStringLiteral("not an http(s) address: %1").arg(url.toString());
        else if (QFileInfo(file).isSymLink())
            m_failure = QStringLiteral("%1 is a symbolic link, not followed").arg(file);
        else
            m_failure = QStringLiteral("%1 is not in the download folder %2").arg(file, QString(DOWNLOAD_DIR));
        break;
    case HttpReply::Busy:
        m_failure = QStringLiteral("another client is writing %1").arg(file.isEmpty() ? url.toString() : file);
        break;
    // Reached only when the reply left no reason of its own.
    case HttpReply::OpenFailed:
        m_failure = QStringLiteral("cannot make the download folder %1").arg(QString(DOWNLOAD_DIR));
        break;
    default:
        m_failure = QStringLiteral("code %1 for %2").arg(code).arg(file.isEmpty() ? url.toString() : file);
        break;
    }
}

int DownLoad::pauseTask(QUrl url)
{
    if (HttpReply* reply = m_replies.value(url.toString()))
        reply->pause();
    return 0;
}

void DownLoad::UpdateProcess(QString url, qint64 recesize, qint64 totalsize, int usedTime)
{
    if (totalsize < 0 || recesize < 0)
        return;
    Reference& ref = m_references[url];
    // The first report only sets where speed is measured from; no Update is sent for it.
    if (!ref.set) {
        ref = {true, recesize, usedTime};
        return;
    }
    // Time that has not moved on would divide by zero or give a negative speed.
    if (usedTime <= ref.ms)
        return;
    // A worked case: reference 1,000 bytes at 200 ms, report 51,000 at 1,200 ms of 1,051,000 total
    // gives 50,000 B/s and ceil(1,000,000 / 50,000) = 20 s left.
    const double speed = double(recesize - ref.bytes) * 1000.0 / double(usedTime - ref.ms);
    // Written as !(speed > 0) so that no progress, and NaN, send no Update.
    if (!(speed > 0))
        return;
    const double left = std::ceil(double(totalsize - recesize) / speed);
    // A very low speed gives more seconds than an int holds, so the count stops at its maximum.
    const int seconds = left >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                        : int(left);
    emit Update(url, formatSpeed(speed), formatTime(seconds), recesize, totalsize);
}

void DownLoad::Finish(QString url, QString title)
{
    m_references.remove(url);
    // Taken out first, and deleted later because the reply's own signal called this slot.
    HttpReply* reply = m_replies.take(url);
    LOG_DEBUG << "remove";
    if (reply)
        reply->deleteLater();
    LOG_DEBUG << "delete";
    emit sendFinished(title);
}

QString DownLoad::formatTime(int seconds)
{
    if (seconds <= 0)
        return QStringLiteral("%1s").arg(0);
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    // A worked case: 90061 s is 1 day, 1 h, 1 m and 1 s, so "1d 1h 1m 1s"; 3600 gives just "1h".
    const int days = seconds / 86400;
    const int hours = seconds % 86400 / 3600;
    const int minutes = seconds % 3600 / 60;
    const int secs = seconds % 60;
    QStringList parts;
    if (days > 0)
        parts << QStringLiteral("%1d").arg(days);
    if (hours > 0)
        parts << QStringLiteral("%1h").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1m").arg(minutes);
    if (secs > 0)
        parts << QStringLiteral("%1s").arg(secs);
    return parts.join(QLatin1Char(' '));
}

QString DownLoad::formatBytes(double bytes, const QString& unitSuffix)
{
    static const char* const units[] = {"Bytes", "KB", "MB", "GB"};
    int unit = 0;
    double value = bytes;
    // Divides by 1024 at most three times, so a terabyte still shows in GB; 1536 gives "1.50 KB".
    while (unit < 3 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2%3").arg(value, 0, 'f', 2).arg(QLatin1String(units[unit]), unitSuffix);
}

QString DownLoad::formatSpeed(double bytesPerSecond)
{
    return formatBytes(bytesPerSecond, QStringLiteral("/S"));
}
