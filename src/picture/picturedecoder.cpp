#include "picturedecoder.h"

#include "logprefix.h"
#include "net/replyguard.h"
#include "shownpicture.h"

#include <QAtomicInt>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <mutex>

// A decode's state, shared by the decoder's thread and the decoding one. Its lock is a
// std::mutex: the one ThreadSanitizer sees (Qt's mutex, which hands the job through the pool,
// it does not), so that the hand-over both ways is checked as well as made.
struct PictureDecoder::Job {
    std::mutex mutex;
    QByteArray body; // until the decode starts or is dropped
    bool dropped = false;
    QSize shown;
    bool keepAspect = false;
    QImage image; // the result, null when there is none
};

namespace {

constexpr qint64 kUnit = 1 << 20;
constexpr int kUnits = int(ShownPicture::kMaxDecodeBytes / kUnit);

// What the running decodes take, in MiB.
QSemaphore& budget()
{
    static QSemaphore units(kUnits);
    return units;
}

QAtomicInt g_started;

// The decoders of the GUI thread, for dropUnder.
QSet<PictureDecoder*>& decoders()
{
    static QSet<PictureDecoder*> all;
    return all;
}

bool holds(const QObject* owner, const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == owner)
            return true;
    }
    return false;
}

} // namespace

PictureDecoder::PictureDecoder(QObject* parent)
    : QObject(parent)
{
    decoders().insert(this);
}

PictureDecoder::~PictureDecoder()
{
    decoders().remove(this);
    drop();
}

QThreadPool* PictureDecoder::pool()
{
    // Each decode is bounded in what it takes and all of them together by the budget, so a
    // few may run at once; the rest of the machine keeps its cores.
    static QThreadPool decoding;
    static const bool once = (decoding.setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 4)), true);
    Q_UNUSED(once);
    return &decoding;
}

int PictureDecoder::decodesStarted()
{
    return g_started.loadAcquire();
}

void PictureDecoder::setShownSize(const QSize& size)
{
    m_shown = size;
}

void PictureDecoder::drop()
{
    for (const std::shared_ptr<Job>& job : m_jobs) {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->dropped = true;
        job->body = QByteArray();
    }
    ++m_latest;
}

void PictureDecoder::dropUnder(const QObject* owner)
{
    for (PictureDecoder* decoder : decoders()) {
        if (!decoder->m_jobs.empty() && holds(owner, decoder))
            decoder->drop();
    }
}

void PictureDecoder::take(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    drop(); // a decode of an earlier reply that has not started never will
    const quint64 ticket = m_latest;
    if (!ReplyGuard::delivered(reply)) {
        emit refused();
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = reply->readAll();
    if (m_shown.isValid()) {
        const qreal ratio = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? qGuiApp->devicePixelRatio()
                                : 1.0;
        job->shown = QSize(int(std::ceil(m_shown.width() * ratio)), int(std::ceil(m_shown.height() * ratio)));
    } else {
        job->shown = QSize(1024, 576);
        job->keepAspect = true;
    }
    m_jobs.push_back(job);
    const QString address = reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, ticket, address, job] {
        watcher->deleteLater();
        --m_pending;
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
        QImage image;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            image.swap(job->image);
        }
        if (ticket != m_latest)
            return;
        if (image.isNull()) {
            LOG_DEBUG << "not a picture:" << address;
            emit refused();
            return;
        }
        LOG_DEBUG << "picture" << image.size();
        emit decoded(QPixmap::fromImage(image));
    });
    ++m_pending;
    // The job goes to the pool with its lock held, so that the decode begins only after all
    // this thread wrote for it, the task the pool runs included.
    std::lock_guard<std::mutex> handing(job->mutex);
    watcher->setFuture(QtConcurrent::run(pool(), [job] {
        QByteArray body;
        QSize shown;
        bool keepAspect = false;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            if (job->dropped)
                return;
            body.swap(job->body);
            shown = job->shown;
            keepAspect = job->keepAspect;
        }
        g_started.fetchAndAddOrdered(1);
        const ShownPicture::Plan plan = ShownPicture::plan(body, shown, keepAspect);
        if (plan.way == ShownPicture::Refused)
            return;
        const int units = int(qBound<qint64>(1, (plan.need + kUnit - 1) / kUnit, kUnits));
        budget().acquire(units);
        QImage image = ShownPicture::decode(body, plan);
        budget().release(units);
        std::lock_guard<std::mutex> lock(job->mutex);
        job->image.swap(image);
    }));
}
