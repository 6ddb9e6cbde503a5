#include "httpconnectionpool.h"

#include "logprefix.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/socket.h>

namespace {

const char kKeyProperty[] = "orvantoPoolKey";
const char kRetiredProperty[] = "orvantoRetired";
const char kIdleTimerName[] = "orvantoIdle";
const char kKeptSinceProperty[] = "orvantoKeptSince";
const char kKeptForProperty[] = "orvantoKeptFor";

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

std::atomic<int> idleMs{HttpConnectionPool::kIdleMs};

// The TLS settings that decide whether a connection may serve a request: two requests that
// trust different certificates or verify differently never share one.
QByteArray tlsSettings(const QSslConfiguration& tls)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(int(tls.peerVerifyMode())) + ' ' + QByteArray::number(int(tls.protocol())) + ' '
                 + QByteArray::number(tls.peerVerifyDepth()));
    for (const QSslCertificate& certificate : tls.caCertificates())
        hash.addData(certificate.digest(QCryptographicHash::Sha256));
    hash.addData(tls.localCertificate().digest(QCryptographicHash::Sha256));
    return hash.result().toHex();
}

bool isSecure(const QNetworkRequest& request)
{
    return request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace {
thread_local QPointer<HttpConnectionPool> t_pool;
}

HttpConnectionPool* HttpConnectionPool::forThisThread()
{
    QPointer<HttpConnectionPool>& pool = t_pool;
    if (!pool) {
        pool = new HttpConnectionPool;
        QCoreApplication* application = QCoreApplication::instance();
        if (application && application->thread() == QThread::currentThread())
            pool->setParent(application);
        else
            connect(QThread::currentThread(), &QThread::finished, pool, &QObject::deleteLater);
    }
    return pool;
}

void HttpConnectionPool::endForThisThread()
{
    delete t_pool.data();
}

int HttpConnectionPool::idleLimit()
{
    return idleMs.load();
}

void HttpConnectionPool::setIdleLimit(int ms)
{
    idleMs.store(ms);
}

QString HttpConnectionPool::originOf(const QNetworkRequest& request)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    QString origin = scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
                     + QString::number(url.port(secure ? 443 : 80));
    if (secure)
        origin += QLatin1Char(' ') + QString::fromLatin1(tlsSettings(request.sslConfiguration()));
    return origin;
}

QString HttpConnectionPool::keyOf(const HttpLane& lane, const QNetworkRequest& request)
{
    return QLatin1String(lane.name) + QLatin1Char(' ') + originOf(request);
}

bool HttpConnectionPool::isQuiet(QTcpSocket* socket)
{
    auto* tls = qobject_cast<QSslSocket*>(socket);
    if (!tls) {
        return socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0
               && socket->bytesToWrite() == 0 && !hasUnread(socket);
    }
    // TLS says things of its own that nobody asked for (session tickets, a while after the
    // handshake): the records waiting in the socket are taken in first, and what they hold
    // decides. A close comes as an alert (the socket ends) or as the end of the stream alone;
    // an unasked reply as data to read. Part of a record, still on its way, tells nothing yet.
    if (tls->state() == QAbstractSocket::ConnectedState && hasUnread(socket))
        tls->waitForReadyRead(0);
    // What TLS itself still has to write (its last handshake message, as encrypted is
    // emitted) is no one's request.
    return tls->state() == QAbstractSocket::ConnectedState && tls->bytesAvailable() == 0 && tls->bytesToWrite() == 0
           && !isClosed(socket);
}

bool HttpConnectionPool::isClosed(QTcpSocket* socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    char byte;
    return descriptor < 0 || ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool HttpConnectionPool::hasUnread(QTcpSocket* socket)
{
    // What the server said that Qt has not read yet (a reply nobody asked for, the end of a
    // body announced after none was due) or its close: either way the connection cannot
    // carry another exchange.
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return true;
    char byte;
    const ssize_t peeked = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return !(peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void HttpConnectionPool::lease(const HttpLane& lane, const QNetworkRequest& request, QObject* holder,
                               Granted granted, Failed failed, bool fresh)
{
    const QString key = keyOf(lane, request);
    m_origins[key].lane = lane;
    while (!fresh && !m_origins[key].kept.isEmpty()) {
        QTcpSocket* socket = m_origins[key].kept.takeLast();
        socket->disconnect(this);
        delete socket->findChild<QTimer*>(QLatin1String(kIdleTimerName), Qt::FindDirectChildrenOnly);
        if (isQuiet(socket) && !outlived(socket, m_origins[key])) {
            granted(socket, true);
            return;
        }
        // Closed, said something unasked, or kept past its time: replaced by another kept one
        // or a new one.
        drop(socket, false);
    }
    // A lease that wants a connection of its own makes room by closing an idle one.
    if (fresh && m_origins[key].open >= lane.maxPerOrigin && !m_origins[key].kept.isEmpty())
        drop(m_origins[key].kept.first(), false);
    Origin& entry = m_origins[key];
    if (entry.open >= lane.maxPerOrigin) {
        QTimer* deadline = nullptr;
        if (lane.maxWaitMs > 0) {
            deadline = new QTimer(this);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, this, [this, key, deadline] { waitedTooLong(key, deadline); });
            deadline->start(lane.maxWaitMs);
        }
        entry.waiting.append({holder, std::move(granted), std::move(failed), deadline, request, fresh});
        return;
    }
    // A lease of its own is one call, not a burst: kept connections are idle, not busy.
    const bool overlapping = entry.open > 0 && !fresh;
    give(key, request, holder, granted, failed);
    if (overlapping && lane.opensSpares)
        openSpares(key, request);
}

QTcpSocket* HttpConnectionPool::newSocket(const QString& key, const QNetworkRequest& request)
{
    ++m_origins[key].open;
    ++m_opened;
    QTcpSocket* socket = isSecure(request) ? new QSslSocket(this) : new QTcpSocket(this);
    socket->setProperty(kKeyProperty, key);
    socket->setReadBufferSize(kSocketBufferBytes);
    // A request is written at once and then waits for its reply: nothing is gained by holding
    // a short segment back until the server acknowledges the one before it.
    connect(socket, &QTcpSocket::connected, socket,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    return socket;
}

bool HttpConnectionPool::connectSocket(QTcpSocket* socket, const QNetworkRequest& request)
{
    const QUrl url = request.url();
    auto* tls = qobject_cast<QSslSocket*>(socket);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (!tls) {
        socket->connectToHost(url.host(), port);
    } else {
        // A new connection offers the session of the origin's last handshake, which spares
        // the server's certificate and a round trip before the first request. The origin
        // includes the TLS settings, so only a session made under the same trust is offered.
        const QString origin = originOf(request);
        QSslConfiguration settings = request.sslConfiguration();
        settings.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        settings.setSessionTicket(m_sessions.value(origin));
        tls->setSslConfiguration(settings);
        const auto remember = [this, tls, origin] {
            const QByteArray session = tls->sslConfiguration().sessionTicket();
            if (!session.isEmpty())
                m_sessions[origin] = session;
        };
        connect(tls, &QSslSocket::encrypted, this, remember);
        connect(tls, &QSslSocket::newSessionTicketReceived, this, remember);
        tls->connectToHostEncrypted(url.host(), port);
    }
    // An address without a route, no descriptor left, a refusal on this machine: the socket
    // ends unconnected inside the call. A host name is looked up first, and fails later.
    return socket->state() != QAbstractSocket::UnconnectedState;
}

void HttpConnectionPool::failLater(QObject* holder, const Failed& failed, QAbstractSocket::SocketError error,
                                   const QString& why)
{
    if (!holder)
        return;
    QMetaObject::invokeMethod(holder, [failed, error, why] { failed(error, why); }, Qt::QueuedConnection);
}

void HttpConnectionPool::give(const QString& key, const QNetworkRequest& request, QObject* holder,
                              const Granted& granted, const Failed& failed)
{
    QTcpSocket* socket = newSocket(key, request);
    // Connected before the holder has it: what the socket says inside the call (that it is up
    // already, on this machine, or that it failed) is read from its state, so nothing reaches
    // a holder from inside a call it made.
    if (!connectSocket(socket, request)) {
        const QAbstractSocket::SocketError error = socket->error();
        const QString why = socket->errorString();
        LOG_DEBUG << request.url().host() << "connection failed at once:" << why;
        drop(socket, false);
        failLater(holder, failed, error, why);
        return;
    }
    granted(socket, false);
}

void HttpConnectionPool::openSpares(const QString& key, const QNetworkRequest& like)
{
    // Requests that overlap come in bursts (a page's lists, then the pictures they name): the
    // rest of the origin's connections are opened now, so that the next burst finds them
    // ready instead of waiting for their handshakes. A spare joins the kept connections once
    // it is up, or goes to a request that waits for one.
    // Counted before the first is made: a spare that fails at once is not made again.
    for (int spares = m_origins[key].lane.maxPerOrigin - m_origins[key].open; spares > 0; --spares) {
        QTcpSocket* socket = newSocket(key, like);
        if (!connectSocket(socket, like)) {
            drop(socket, false);
            continue;
        }
        const auto up = [this, socket] {
            socket->disconnect(this);
            delete socket->findChild<QTimer*>(QLatin1String(kIdleTimerName), Qt::FindDirectChildrenOnly);
            release(socket, true);
        };
        auto* tls = qobject_cast<QSslSocket*>(socket);
        if (!tls && socket->state() == QAbstractSocket::ConnectedState) {
            up();
            continue;
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
        auto* late = new QTimer(socket);
        late->setObjectName(QLatin1String(kIdleTimerName));
        late->setSingleShot(true);
        connect(late, &QTimer::timeout, this, [this, socket] { drop(socket); });
        late->start(kIdleMs);
        if (tls)
            connect(tls, &QSslSocket::encrypted, this, up);
        else
            connect(socket, &QTcpSocket::connected, this, up);
    }
}

void HttpConnectionPool::cancel(QObject* holder)
{
    for (Origin& entry : m_origins) {
        for (int i = entry.waiting.size() - 1; i >= 0; --i) {
            if (!entry.waiting.at(i).holder || entry.waiting.at(i).holder == holder) {
                endWait(entry.waiting[i]);
                entry.waiting.removeAt(i);
            }
        }
    }
}

void HttpConnectionPool::endWait(Waiting& waiting)
{
    // The timer may be the one whose time-out is being handled.
    if (!waiting.deadline)
        return;
    waiting.deadline->stop();
    waiting.deadline->deleteLater();
    waiting.deadline = nullptr;
}

void HttpConnectionPool::waitedTooLong(const QString& key, QTimer* deadline)
{
    QList<Waiting>& waiting = m_origins[key].waiting;
    const auto it = std::find_if(waiting.begin(), waiting.end(), [deadline](const Waiting& w) { return w.deadline == deadline; });
    if (it == waiting.end())
        return;
    Waiting late = *it;
    waiting.erase(it);
    endWait(late);
    failLater(late.holder, late.failed, QAbstractSocket::SocketTimeoutError,
              tr("No connection to %1 came free within %2 ms")
                  .arg(late.request.url().host())
                  .arg(m_origins[key].lane.maxWaitMs));
}

void HttpConnectionPool::release(QTcpSocket* socket, bool keep, int keptForMs)
{
    if (!socket)
        return;
    if (!keep || !isQuiet(socket)) {
        drop(socket);
        return;
    }
    const QString key = socket->property(kKeyProperty).toString();
    if (keptForMs > 0)
        m_origins[key].serverKeepsMs = keptForMs;
    QList<Waiting>& waiting = m_origins[key].waiting;
    while (!waiting.isEmpty()) {
        if (!waiting.first().holder) {
            endWait(waiting.first());
            waiting.removeFirst();
            continue;
        }
        // The next in line wants a connection of its own: this one makes room for it.
        if (waiting.first().fresh) {
            drop(socket);
            return;
        }
        Waiting next = waiting.takeFirst();
        endWait(next);
        next.granted(socket, true);
        return;
    }
    this->keep(socket, key, keptForMs);
}

void HttpConnectionPool::keep(QTcpSocket* socket, const QString& key, int keptForMs)
{
    m_origins[key].kept.append(socket);
    socket->setProperty(kKeptSinceProperty, nowMs());
    socket->setProperty(kKeptForProperty, keptForMs);
    // Closed by the server, anything said unasked, or nothing asked for too long: the
    // connection is done.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    auto* idle = new QTimer(socket);
    idle->setObjectName(QLatin1String(kIdleTimerName));
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
    idle->start(keptForMs > 0 ? std::min(keptForMs, idleLimit()) : idleLimit());
}

bool HttpConnectionPool::outlived(QTcpSocket* socket, const Origin& origin) const
{
    // A connection kept without a time-out of its own (a spare, up before any reply said one)
    // is kept as long as the origin's last reply said.
    int keptFor = socket->property(kKeptForProperty).toInt();
    if (keptFor <= 0)
        keptFor = origin.serverKeepsMs;
    const int limit = keptFor > 0 ? std::min(keptFor, idleLimit()) : idleLimit();
    return nowMs() - socket->property(kKeptSinceProperty).toLongLong() >= limit;
}

void HttpConnectionPool::drop(QTcpSocket* socket, bool serve)
{
    // A socket is let go once: a second close of it (its signals and its holder's both saying
    // so, say) neither counts it again nor deletes it twice.
    if (socket->property(kRetiredProperty).toBool())
        return;
    const QString key = socket->property(kKeyProperty).toString();
    socket->disconnect(this);
    socket->abort();
    retire(socket);
    Origin& entry = m_origins[key];
    entry.kept.removeAll(socket);
    --entry.open;
    if (serve)
        serveWaiting(key);
}

void HttpConnectionPool::retire(QTcpSocket* socket)
{
    // A closed socket may still be emitting the signal whose handler closed it, several
    // frames up, and an event loop run meanwhile (a modal dialog opened by a reply's owner,
    // say) may carry out any deleteLater: so it is deleted only long after, once enough
    // others have closed since.
    socket->setProperty(kRetiredProperty, true);
    m_retired.append(socket);
    while (m_retired.size() > kRetiredKept) {
        if (QTcpSocket* old = m_retired.takeFirst())
            old->deleteLater();
    }
}

void HttpConnectionPool::serveWaiting(const QString& key)
{
    while (!m_origins[key].waiting.isEmpty() && m_origins[key].open < m_origins[key].lane.maxPerOrigin) {
        Waiting next = m_origins[key].waiting.takeFirst();
        endWait(next);
        if (next.holder)
            give(key, next.request, next.holder, next.granted, next.failed);
    }
}
