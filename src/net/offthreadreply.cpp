#include "offthreadreply.h"

#include "boundedhttpreply.h"
#include "httpreadthread.h"
#include "queuedcalls.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {
class Reader;
}

// What the two sides share. Each side calls the other only while the other is there: the
// owner clears owner as it goes, the reader clears reader; both under mutex, so that nothing is
// posted to an object being destroyed. The calls cross through QueuedCalls, in order, so that
// what the caller wrote before is what the call reads; an object clears its calls as it goes.
// The sink has a lock of its own, held while it is called.
struct OffThreadReply::Link {
    std::mutex mutex;
    OffThreadReply* owner = nullptr;
    Reader* reader = nullptr;
    bool closed = false; // the owner wants no more of the reading side
    QueuedCalls<OffThreadReply> ownerCalls;
    QueuedCalls<Reader> readerCalls;

    std::mutex sinkMutex;
    std::shared_ptr<Sink> sink;

    std::atomic<qint64> readBuffer{0};
    std::atomic<qint64> received{0};
    std::atomic<qint64> total{-1};
    std::atomic<bool> progressPosted{false};
    std::atomic<bool> waitPosted{false};

    void toOwner(std::function<void(OffThreadReply*)> call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (OffThreadReply* to = owner)
            ownerCalls.post(to, std::move(call));
    }
    void toReader(std::function<void(Reader*)> call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Reader* to = reader)
            readerCalls.post(to, std::move(call));
    }

    // From the reading side.
    void headersArrived(int status, const QByteArray& reason, const Headers& headers)
    {
        toOwner([status, reason, headers](OffThreadReply* to) { to->headersArrived(status, reason, headers); });
    }
    void progressed()
    {
        if (!progressPosted.exchange(true))
            toOwner([](OffThreadReply* to) { to->progressed(); });
    }
    void bodyWaits()
    {
        if (!waitPosted.exchange(true))
            toOwner([](OffThreadReply* to) { to->bodyWaiting(); });
    }
    void ended(QNetworkReply::NetworkError code, const QString& text)
    {
        toOwner([code, text](OffThreadReply* to) { to->ended(code, text); });
    }
};

namespace {

// The reading side: the request's BoundedHttpReply on the reading thread, its body handed to
// the owner's sink there, everything else posted to the owner.
class Reader : public QObject
{
    Q_OBJECT
public:
    Reader(std::shared_ptr<OffThreadReply::Link> link, const HttpLane& lane, const QNetworkRequest& request,
           QObject* home)
        : QObject(home)
        , m_link(std::move(link))
    {
        {
            std::lock_guard<std::mutex> lock(m_link->mutex);
            if (m_link->closed) {
                // Aborted or deleted before it began.
                deleteLater();
                return;
            }
            m_link->reader = this;
        }
        m_reply = new BoundedHttpReply(lane, QNetworkAccessManager::GetOperation, request, QByteArray(), this);
        if (m_link->readBuffer > 0)
            m_reply->setReadBufferSize(m_link->readBuffer);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Reader::headers);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { feed(); });
        connect(m_reply, &QNetworkReply::downloadProgress, this, &Reader::progress);
        connect(m_reply, &QNetworkReply::finished, this, &Reader::replyFinished);
    }

    ~Reader() override
    {
        if (m_reply)
            m_reply->disconnect(this);
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (m_link->reader == this) {
            m_link->reader = nullptr;
            m_link->readerCalls.clear();
        }
    }

    Q_INVOKABLE void runQueuedCall() { m_link->readerCalls.runNext(this); }

    void applyReadBufferSize()
    {
        if (m_reply)
            m_reply->setReadBufferSize(m_link->readBuffer);
    }

    // Body bytes wait, or the sink has room again, or there is a sink now.
    void feed()
    {
        if (m_done || !m_reply)
            return;
        bool more = true;
        {
            std::lock_guard<std::mutex> lock(m_link->sinkMutex);
            if (m_link->sink) {
                more = m_link->sink->take(m_reply, m_replyEnded);
            } else if (m_reply->bytesAvailable() > 0) {
                // The body waits for its sink; the owner hears that it does.
                m_link->bodyWaits();
                return;
            } else if (!m_replyEnded) {
                return;
            }
        }
        if (m_replyEnded) {
            end();
            return;
        }
        if (more)
            return;
        // All the owner wants of the body: the reply ends complete, its connection closed.
        m_done = true;
        m_reply->disconnect(this);
        m_reply->abort();
        m_link->ended(QNetworkReply::NoError, QString());
    }

private:
    void headers()
    {
        if (m_seenHeaders)
            return;
        m_seenHeaders = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toLatin1();
        const Headers headers = m_reply->rawHeaderPairs();
        m_link->headersArrived(status, reason, headers);
    }

    void progress(qint64 received, qint64 total)
    {
        m_link->received = received;
        m_link->total = total;
        m_link->progressed();
    }

    void replyFinished()
    {
        m_replyEnded = true;
        // What is left of the body goes to the sink first, also when the reply failed: the sink
        // decides with the owner what it is worth. Without a sink it waits for one.
        feed();
    }

    void end()
    {
        if (m_done)
            return;
        m_done = true;
        m_link->ended(m_reply->error(), m_reply->errorString());
    }

    std::shared_ptr<OffThreadReply::Link> m_link;
    BoundedHttpReply* m_reply = nullptr;
    bool m_seenHeaders = false;
    bool m_replyEnded = false;
    bool m_done = false;
};

} // namespace

OffThreadReply::OffThreadReply(const HttpLane& lane, const QNetworkRequest& request, QObject* parent)
    : QNetworkReply(parent)
    , m_link(std::make_shared<Link>())
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->owner = this;
    }
    HttpReadThread* thread = HttpReadThread::instance();
    QObject* home = thread->home();
    const std::shared_ptr<Link> link = m_link;
    thread->post([link, lane, request, home] { new Reader(link, lane, request, home); });
}

OffThreadReply::~OffThreadReply()
{
    endReading();
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->owner = nullptr;
    m_link->ownerCalls.clear();
}

void OffThreadReply::endReading()
{
    {
        // Waits for a call of the sink in progress: none comes after.
        std::lock_guard<std::mutex> lock(m_link->sinkMutex);
        m_link->sink.reset();
    }
    std::lock_guard<std::mutex> lock(m_link->mutex);
    if (m_link->closed)
        return;
    m_link->closed = true;
    if (Reader* reader = m_link->reader)
        m_link->readerCalls.post(reader, [](Reader* to) { delete to; });
}

void OffThreadReply::runQueuedCall()
{
    m_link->ownerCalls.runNext(this);
}

void OffThreadReply::setSink(std::shared_ptr<Sink> sink)
{
    {
        std::lock_guard<std::mutex> lock(m_link->sinkMutex);
        m_link->sink = std::move(sink);
    }
    m_link->waitPosted = false;
    resume();
}

void OffThreadReply::resume()
{
    m_link->toReader([](Reader* reader) { reader->feed(); });
}

std::function<void()> OffThreadReply::resumer() const
{
    const std::weak_ptr<Link> weak = m_link;
    return [weak] {
        if (const std::shared_ptr<Link> link = weak.lock())
            link->toReader([](Reader* reader) { reader->feed(); });
    };
}

void OffThreadReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    m_link->readBuffer = size;
    m_link->toReader([](Reader* reader) { reader->applyReadBufferSize(); });
}

void OffThreadReply::abort()
{
    if (isFinished())
        return;
    endReading();
    ended(OperationCanceledError, tr("Operation canceled"));
}

qint64 OffThreadReply::readData(char*, qint64)
{
    return isFinished() ? -1 : 0;
}

void OffThreadReply::headersArrived(int status, const QByteArray& reason, const Headers& headers)
{
    if (isFinished())
        return;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason));
    for (const auto& header : headers)
        setRawHeader(header.first, header.second);
    emit metaDataChanged();
}

void OffThreadReply::bodyWaiting()
{
    if (!isFinished())
        emit readyRead();
}

void OffThreadReply::progressed()
{
    m_link->progressPosted = false;
    if (!isFinished())
        emit downloadProgress(m_link->received, m_link->total);
}

void OffThreadReply::ended(NetworkError code, const QString& text)
{
    if (isFinished())
        return;
    endReading();
    if (code != NoError)
        setError(code, text);
    setFinished(true);
    QPointer<OffThreadReply> self(this);
    if (code != NoError)
        emit errorOccurred(code);
    if (self)
        emit finished();
}

#include "offthreadreply.moc"
