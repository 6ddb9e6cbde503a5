#include "httpconnectionpool.h"

#include "boundedhttpreply.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace {

const char kOriginProperty[] = "orvantoOrigin";
const char kRetiredProperty[] = "orvantoRetired";
const char kIdleTimerName[] = "orvantoIdle";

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

} // namespace

HttpConnectionPool* HttpConnectionPool::forThisThread()
{
    static thread_local QPointer<HttpConnectionPool> pool;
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

void HttpConnectionPool::lease(BoundedHttpReply* reply, const QString& origin, bool secure, bool fresh)
{
    Origin& entry = m_origins[origin];
    if (!fresh) {
        while (!entry.kept.isEmpty()) {
            QTcpSocket* socket = entry.kept.takeLast();
            socket->disconnect(this);
            delete socket->findChild<QTimer*>(QLatin1String(kIdleTimerName), Qt::FindDirectChildrenOnly);
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
                reply->useConnection(socket, true);
                return;
            }
            --entry.open;
            socket->abort();
            retire(socket);
        }
    }
    if (entry.open >= kMaxPerOrigin) {
        entry.waiting.append({reply, secure});
        return;
    }
    const bool overlapping = entry.open > 0;
    give(reply, origin, secure);
    if (overlapping)
        openSpares(origin, secure, reply->request());
}

QTcpSocket* HttpConnectionPool::newSocket(const QString& origin, bool secure)
{
    ++m_origins[origin].open;
    ++m_opened;
    QTcpSocket* socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    socket->setProperty(kOriginProperty, origin);
    socket->setReadBufferSize(BoundedHttpReply::kSocketBufferBytes);
    // A request is written at once and then waits for its reply: nothing is gained by holding
    // a short segment back until the server acknowledges the one before it.
    connect(socket, &QTcpSocket::connected, socket,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    return socket;
}

void HttpConnectionPool::give(BoundedHttpReply* reply, const QString& origin, bool secure)
{
    QTcpSocket* socket = newSocket(origin, secure);
    reply->useConnection(socket, false);
    if (secure)
        resumeSession(static_cast<QSslSocket*>(socket), origin);
}

void HttpConnectionPool::openSpares(const QString& origin, bool secure, const QNetworkRequest& like)
{
    // Requests that overlap come in bursts (a page's lists, then the pictures they name): the
    // rest of the origin's connections are opened now, so that the next burst finds them
    // ready instead of waiting for their handshakes. A spare joins the kept connections once
    // it is up, or goes to a request that waits for one.
    const QUrl url = like.url();
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    // Counted before the first is made: a spare that fails at once is not made again.
    for (int spares = kMaxPerOrigin - m_origins[origin].open; spares > 0; --spares) {
        QTcpSocket* socket = newSocket(origin, secure);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
        auto* late = new QTimer(socket);
        late->setSingleShot(true);
        connect(late, &QTimer::timeout, this, [this, socket] { drop(socket); });
        late->start(kIdleMs);
        const auto up = [this, socket, late] {
            socket->disconnect(this);
            delete late;
            release(socket, true);
        };
        if (secure) {
            auto* tls = static_cast<QSslSocket*>(socket);
            tls->setSslConfiguration(like.sslConfiguration());
            tls->connectToHostEncrypted(url.host(), port);
            resumeSession(tls, origin);
            connect(tls, &QSslSocket::encrypted, this, up);
        } else {
            connect(socket, &QTcpSocket::connected, this, up);
            socket->connectToHost(url.host(), port);
        }
    }
}

void HttpConnectionPool::resumeSession(QSslSocket* socket, const QString& origin)
{
    // A new connection offers the session of the origin's last handshake, which spares the
    // server's certificate and a round trip before the first request. The origin includes
    // the TLS settings, so only a session made under the same trust is offered. The reply
    // has just begun connecting; once the handshake is under way its settings are fixed.
    if (socket->state() != QAbstractSocket::HostLookupState && socket->state() != QAbstractSocket::ConnectingState)
        return;
    QSslConfiguration tls = socket->sslConfiguration();
    tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    tls.setSessionTicket(m_origins[origin].session);
    socket->setSslConfiguration(tls);
    const auto remember = [this, socket, origin] {
        const QByteArray session = socket->sslConfiguration().sessionTicket();
        if (!session.isEmpty())
            m_origins[origin].session = session;
    };
    connect(socket, &QSslSocket::encrypted, this, remember);
    connect(socket, &QSslSocket::newSessionTicketReceived, this, remember);
}

void HttpConnectionPool::cancel(BoundedHttpReply* reply)
{
    for (Origin& entry : m_origins) {
        for (int i = entry.waiting.size() - 1; i >= 0; --i) {
            if (!entry.waiting.at(i).reply || entry.waiting.at(i).reply == reply)
                entry.waiting.removeAt(i);
        }
    }
}

void HttpConnectionPool::release(QTcpSocket* socket, bool keep)
{
    if (!socket)
        return;
    const QString origin = socket->property(kOriginProperty).toString();
    const bool usable = keep && socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0
                        && socket->bytesToWrite() == 0;
    if (!usable) {
        drop(socket);
        return;
    }
    Origin& entry = m_origins[origin];
    while (!entry.waiting.isEmpty()) {
        const Origin::Waiting next = entry.waiting.takeFirst();
        if (next.reply) {
            next.reply->useConnection(socket, true);
            return;
        }
    }
    this->keep(socket, origin);
}

void HttpConnectionPool::keep(QTcpSocket* socket, const QString& origin)
{
    m_origins[origin].kept.append(socket);
    // Closed by the server, anything said unasked, or nothing asked for too long: the
    // connection is done.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    auto* idle = new QTimer(socket);
    idle->setObjectName(QLatin1String(kIdleTimerName));
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
    idle->start(idleLimit());
}

void HttpConnectionPool::drop(QTcpSocket* socket)
{
    // A socket is let go once: a second close of it (its signals and its reply's both saying
    // so, say) neither counts it again nor deletes it twice.
    if (socket->property(kRetiredProperty).toBool())
        return;
    const QString origin = socket->property(kOriginProperty).toString();
    socket->disconnect(this);
    socket->abort();
    retire(socket);
    Origin& entry = m_origins[origin];
    entry.kept.removeAll(socket);
    --entry.open;
    serveWaiting(origin);
}

void HttpConnectionPool::retire(QTcpSocket* socket)
{
    // A closed socket may still be emitting the signal whose handler closed it, several
    // frames up, and an event loop run meanwhile (a modal dialog opened by a reply's owner,
    // say) may carry out any deleteLater: so it is deleted only long after, once enough
    // others have closed since.
    if (socket->property(kRetiredProperty).toBool())
        return;
    socket->setProperty(kRetiredProperty, true);
    m_retired.append(socket);
    while (m_retired.size() > kRetiredKept) {
        if (QTcpSocket* old = m_retired.takeFirst())
            old->deleteLater();
    }
}

void HttpConnectionPool::serveWaiting(const QString& origin)
{
    Origin& entry = m_origins[origin];
    while (!entry.waiting.isEmpty() && entry.open < kMaxPerOrigin) {
        const Origin::Waiting next = entry.waiting.takeFirst();
        if (next.reply)
            give(next.reply, origin, next.secure);
    }
}
