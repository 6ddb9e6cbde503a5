#include "picturedecoder.h"

#include "keptpictures.h"
#include "logprefix.h"
#include "net/replyguard.h"
#include "shownpicture.h"

#include <QDeadlineTimer>
#include <QFutureInterface>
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
#include <atomic>
#include <cmath>
#include <mutex>

// A reply's way through the reading and the decoding threads, shared with the decoder's own.
// Its lock is a std::mutex, the one ThreadSanitizer sees (not Qt's, through which the pool
// hands a job on), and each step is handed to the next thread with it held, so that the step
// begins after all that was written for it; the picture is handed back under it as well.
struct PictureDecoder::Job {
    std::mutex mutex;
    QByteArray body; // until its decode starts or it is dropped
    bool dropped = false;
    std::atomic_bool stop{false};
    KeptPictures::Key key;
    // what the reading found, for the decode
    QByteArray digest;
    ShownPicture::Plan plan;
    QImage image; // the result, null when there is none
    QFutureInterface<void> done;

    void finish(QImage result)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            image.swap(result);
        }
        done.reportFinished();
    }
    // Takes the body for a step that reads it; false (and finished) once dropped.
    bool takeBody(QByteArray* into)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!dropped) {
                into->swap(body);
                return true;
            }
        }
        finish(QImage());
        return false;
    }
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
QAtomicInt g_keptShown;

// The decoders of the GUI thread, for stopUnder.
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

// The threads that read the bodies as they come: a look-up, a plan from the header, and for a
// progressive JPEG a pass that keeps its DC scans. They are quick beside a decode, and they
// do not wait for the decodes, so that a body is cut down soon after it has come.
QThreadPool* reading()
{
    static QThreadPool readers;
    static const bool once = (readers.setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 4, 2)), true);
    Q_UNUSED(once);
    return &readers;
}

QString addressOf(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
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

bool PictureDecoder::waitForDone(int msecs)
{
    // A body read hands its decode on to the decoding threads, never back.
    const QDeadlineTimer deadline(msecs);
    return reading()->waitForDone(int(deadline.remainingTime()))
           && pool()->waitForDone(int(deadline.remainingTime()));
}

int PictureDecoder::decodesStarted()
{
    return g_started.loadAcquire();
}

int PictureDecoder::keptShown()
{
    return g_keptShown.loadAcquire();
}

void PictureDecoder::setShownSize(const QSize& size)
{
    m_shown = size;
}

QSize PictureDecoder::decodedSize() const
{
    if (!m_shown.isValid())
        return QSize(1024, 576);
    const qreal ratio =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
    return QSize(int(std::ceil(m_shown.width() * ratio)), int(std::ceil(m_shown.height() * ratio)));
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

void PictureDecoder::stop()
{
    drop();
    for (const std::shared_ptr<Job>& job : m_jobs)
        job->stop = true;
}

void PictureDecoder::stopUnder(const QObject* owner)
{
    for (PictureDecoder* decoder : decoders()) {
        if (!decoder->m_jobs.empty() && holds(owner, decoder))
            decoder->stop();
    }
}

bool PictureDecoder::showKept(const QString& address)
{
    const QImage kept = KeptPictures::find({addressOf(QUrl(address)), decodedSize(), !m_shown.isValid()});
    m_keptShown = kept.cacheKey();
    if (kept.isNull())
        return false;
    drop();
    g_keptShown.fetchAndAddOrdered(1);
    emit decoded(QPixmap::fromImage(kept));
    return true;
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
    std::lock_guard<std::mutex> handing(job->mutex);
    job->body = reply->readAll();
    job->key = {addressOf(reply->url()), decodedSize(), !m_shown.isValid()};
    job->done.reportStarted();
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
        // The reply brought the bytes of the picture kept and shown already: it stays as it is.
        if (!image.isNull() && image.cacheKey() == m_keptShown)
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
    watcher->setFuture(job->done.future());
    QtConcurrent::run(reading(), [job] { read(job); });
}

void PictureDecoder::read(const std::shared_ptr<Job>& job)
{
    QByteArray body;
    if (!job->takeBody(&body))
        return;
    const QByteArray digest = KeptPictures::digestOf(body);
    const QImage kept = KeptPictures::find(job->key, digest);
    if (!kept.isNull()) {
        job->finish(kept);
        return;
    }
    const ShownPicture::Plan plan = ShownPicture::plan(body, job->key.shown, job->key.keepAspect);
    if (plan.way == ShownPicture::Refused) {
        job->finish(QImage());
        return;
    }
    body = ShownPicture::bytesRead(body, plan);
    {
        std::lock_guard<std::mutex> handing(job->mutex);
        if (!job->dropped) {
            job->body.swap(body);
            job->digest = digest;
            job->plan = plan;
            QtConcurrent::run(pool(), [job] { decode(job); });
            return;
        }
    }
    job->finish(QImage());
}

void PictureDecoder::decode(const std::shared_ptr<Job>& job)
{
    QByteArray body;
    if (!job->takeBody(&body))
        return;
    g_started.fetchAndAddOrdered(1);
    const int units = int(qBound<qint64>(1, (job->plan.need + kUnit - 1) / kUnit, kUnits));
    budget().acquire(units);
    const QImage image = ShownPicture::decode(body, job->plan, &job->stop);
    budget().release(units);
    body = QByteArray();
    KeptPictures::keep(job->key, job->digest, image);
    job->finish(image);
}
