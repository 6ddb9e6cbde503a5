#include "boundedhttpreply.h"

#include "httpconnectionpool.h"
#include "logprefix.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kContentLength = QByteArrayLiteral("content-length");
const QByteArray kTransferEncoding = QByteArrayLiteral("transfer-encoding");

// A header value, or the values of a repeated header joined as HTTP joins them.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& lowerName)
{
    QByteArray value;
    for (const auto& header : headers) {
        if (header.first.toLower() != lowerName)
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += header.second;
    }
    return value;
}

bool isHexDigits(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool isDecimalDigits(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

BoundedHttpReply::BoundedHttpReply(const HttpLane& lane, QNetworkAccessManager::Operation operation,
                                   const QNetworkRequest& request, const QByteArray& body, QObject* parent)
    : QNetworkReply(parent)
    , m_lane(lane)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_requestBytes = requestBytes(body);

    int timeoutMs = request.transferTimeout();
    if (const auto* manager = qobject_cast<QNetworkAccessManager*>(parent); manager && timeoutMs == 0)
        timeoutMs = manager->transferTimeout();
    if (timeoutMs > 0) {
        // Started once the request has its connection, restarted by every byte that goes
        // either way, as Qt's own transfer time-out is. Queued, so that an owner that deletes
        // the reply on its end is not inside the timer.
        m_transferTimer.setSingleShot(true);
        m_transferTimer.setInterval(timeoutMs);
        connect(&m_transferTimer, &QTimer::timeout, this, &BoundedHttpReply::abort, Qt::QueuedConnection);
    }

    m_secure = request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (m_secure && !QSslSocket::supportsSsl()) {
        QMetaObject::invokeMethod(this, [this] { fail(UnknownNetworkError, tr("TLS is not available")); },
                                  Qt::QueuedConnection);
        return;
    }
    m_pool = HttpConnectionPool::forThisThread();
    // A call that changes state goes out on a connection of its own: a kept one may be closing
    // already, and it could not be sent again.
    m_inPoolCall = true;
    lease(!isQuery(request, operation));
    m_inPoolCall = false;
}

void BoundedHttpReply::lease(bool fresh)
{
    m_pool->lease(
        m_lane, request(), this, [this](QTcpSocket* socket, bool reused) { useConnection(socket, reused); },
        [this](QAbstractSocket::SocketError error, const QString& why) { fail(errorForSocket(error), why); },
        fresh);
}

void BoundedHttpReply::markQuery(QNetworkRequest& request)
{
    request.setAttribute(kQueryAttribute, true);
}

bool BoundedHttpReply::isQuery(const QNetworkRequest& request, QNetworkAccessManager::Operation operation)
{
    if (operation == QNetworkAccessManager::GetOperation || operation == QNetworkAccessManager::HeadOperation)
        return true;
    return request.attribute(kQueryAttribute).toBool();
}

BoundedHttpReply::~BoundedHttpReply()
{
    if (m_socket)
        m_socket->disconnect(this);
    if (m_pool) {
        m_pool->cancel(this);
        m_pool->release(m_socket, false);
    }
}

void BoundedHttpReply::useConnection(QTcpSocket* socket, bool reused)
{
    const bool inPoolCall = m_inPoolCall;
    m_inPoolCall = true;
    takeConnection(socket, reused);
    m_inPoolCall = inPoolCall;
}

void BoundedHttpReply::takeConnection(QTcpSocket* socket, bool reused)
{
    m_socket = socket;
    m_reused = reused;
    m_granted = true;
    if (m_transferTimer.interval() > 0)
        m_transferTimer.start();
    emit connectionGranted();
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_transferTimer.interval() > 0)
            m_transferTimer.start();
        readSocket();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_transferTimer.interval() > 0)
            m_transferTimer.start();
    });
    connect(socket, &QTcpSocket::disconnected, this, &BoundedHttpReply::socketClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, &BoundedHttpReply::socketFailed);
    // Kept and open, or new and up already (on this machine a connection can be made inside
    // the call that starts it); else it goes out once the connection is up.
    if (reused || (!m_secure && socket->state() == QAbstractSocket::ConnectedState)) {
        sendRequest();
        return;
    }
    if (m_secure)
        connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, this, &BoundedHttpReply::sendRequest);
    else
        connect(socket, &QTcpSocket::connected, this, &BoundedHttpReply::sendRequest);
}

QByteArray BoundedHttpReply::requestBytes(const QByteArray& body) const
{
    const QUrl address = url();
    QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray verb = QByteArrayLiteral("GET");
    if (operation() == QNetworkAccessManager::PostOperation)
        verb = QByteArrayLiteral("POST");
    else if (operation() == QNetworkAccessManager::HeadOperation)
        verb = QByteArrayLiteral("HEAD");

    QByteArray host = address.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (address.port() != -1)
        host += ':' + QByteArray::number(address.port());

    QByteArray bytes = verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool agent = false;
    const QNetworkRequest asked = request();
    for (const QByteArray& name : asked.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "connection" || lower == kContentLength || lower == kTransferEncoding)
            continue;
        agent = agent || lower == "user-agent";
        bytes += name + ": " + asked.rawHeader(name) + "\r\n";
    }
    if (!agent)
        bytes += "User-Agent: Mozilla/5.0\r\n";
    // The length of what is sent, also when the request announces one for an empty body.
    if (operation() == QNetworkAccessManager::PostOperation || !body.isEmpty() || asked.hasRawHeader(kContentLength))
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

void BoundedHttpReply::sendRequest()
{
    m_stage = Stage::StatusLine;
    m_socket->write(m_requestBytes);
    // Out now, not at the next turn of the event loop: the connection was found open just
    // before, and a busy turn would leave the request unsent while its server's time runs out.
    m_socket->flush();
}

void BoundedHttpReply::scheduleRead()
{
    if (m_readScheduled || m_stage == Stage::Done)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(this, [this] { m_readScheduled = false; readSocket(); }, Qt::QueuedConnection);
}

void BoundedHttpReply::readSocket()
{
    if (m_reading || m_stage == Stage::Done || m_stage == Stage::Connecting || !m_socket)
        return;
    // Every signal below may delete the reply: nothing of it is touched once self is gone.
    QPointer<BoundedHttpReply> self(this);
    m_answered = m_answered || m_socket->bytesAvailable() > 0;
    m_reading = true;
    const qint64 receivedBefore = m_received;
    for (;;) {
        const Stage stage = m_stage;
        if (stage == Stage::Done)
            break;
        bool more = false;
        if (stage == Stage::Body || stage == Stage::ChunkData) {
            const qint64 had = m_received;
            readBody();
            more = m_received != had || m_stage != stage;
        } else {
            more = readLines();
        }
        if (!self)
            return;
        if (!more)
            break;
    }
    m_reading = false;
    if (m_received != receivedBefore && !isFinished()) {
        emit downloadProgress(m_received, m_total);
        if (!self)
            return;
        emit readyRead();
        if (!self)
            return;
    }
    if (m_stage == Stage::Done) {
        if (!isFinished())
            finish();
        return;
    }
    if (!m_closed || !m_socket)
        return;
    // The server closed. A body still in the socket is taken once its reader makes room
    // (readData schedules that) or on the next turn; what is left of a line is a cut reply.
    if ((m_stage == Stage::Body || m_stage == Stage::ChunkData) && m_socket->bytesAvailable() > 0) {
        if (m_bodyBytes < bodyBound())
            scheduleRead();
        return;
    }
    if (m_stage == Stage::Body && m_framing == Framing::UntilClose) {
        bodyEnded(false);
        finish();
    } else {
        fail(RemoteHostClosedError, tr("Connection closed before the reply was complete"));
    }
}

bool BoundedHttpReply::takeLine(QByteArray* line)
{
    if (!m_socket->canReadLine()) {
        if (m_socket->bytesAvailable() > kMaxHeaderBytes)
            fail(ProtocolFailure, tr("Reply line too long"));
        return false;
    }
    *line = m_socket->readLine(kMaxHeaderBytes + 1);
    if (!line->endsWith('\n')) {
        fail(ProtocolFailure, tr("Reply line too long"));
        return false;
    }
    m_headerBytes += line->size();
    if (m_stage != Stage::ChunkSize && m_stage != Stage::ChunkEnd && m_headerBytes > kMaxHeaderBytes) {
        fail(ProtocolFailure, tr("Reply headers too long"));
        return false;
    }
    // CRLF, or a bare LF as RFC 9112 lets a recipient take it; a CR anywhere else is refused.
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    if (line->contains('\r')) {
        fail(ProtocolFailure, tr("Reply line holds a bare CR"));
        return false;
    }
    return true;
}

bool BoundedHttpReply::readLines()
{
    QByteArray line;
    if (!takeLine(&line))
        return false;
    switch (m_stage) {
    case Stage::StatusLine:
        return readStatusLine(line);
    case Stage::Headers:
        return line.isEmpty() ? endHeaders() : readHeaderLine(line);
    case Stage::ChunkSize:
        return readChunkSize(line);
    case Stage::ChunkEnd:
        if (!line.isEmpty()) {
            fail(ProtocolFailure, tr("Malformed chunk end"));
            return false;
        }
        m_stage = Stage::ChunkSize;
        return true;
    case Stage::Trailers:
        // Trailers count against the headers' bound (takeLine); none is used.
        if (line.isEmpty())
            bodyEnded(true);
        return true;
    default:
        return false;
    }
}

bool BoundedHttpReply::readStatusLine(const QByteArray& line)
{
    // HTTP/1.x NNN reason
    const QList<QByteArray> parts = line.split(' ');
    bool ok = false;
    const int status = parts.size() >= 2 && parts.at(1).size() == 3 && isDecimalDigits(parts.at(1)) ? parts.at(1).toInt(&ok) : 0;
    const QByteArray version = parts.value(0);
    if ((version != "HTTP/1.1" && version != "HTTP/1.0") || !ok || status < 100 || status > 599) {
        fail(ProtocolFailure, tr("Malformed status line"));
        return false;
    }
    m_status = status;
    m_reason = line.mid(version.size() + 1 + 3).trimmed();
    // HTTP/1.1 keeps the connection unless it says otherwise; HTTP/1.0 is not kept.
    m_keepAlive = version == "HTTP/1.1";
    m_headers.clear();
    m_stage = Stage::Headers;
    return true;
}

bool BoundedHttpReply::readHeaderLine(const QByteArray& line)
{
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A folded line continues the header before it.
        if (m_headers.isEmpty()) {
            fail(ProtocolFailure, tr("Malformed header"));
            return false;
        }
        m_headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const int colon = line.indexOf(':');
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
        fail(ProtocolFailure, tr("Malformed header"));
        return false;
    }
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

bool BoundedHttpReply::endHeaders()
{
    if (m_status < 200) {
        // An interim reply (100 Continue and the like): the real one follows. Nothing was
        // asked to switch protocols.
        if (m_status == 101) {
            fail(ProtocolFailure, tr("Unexpected protocol switch"));
            return false;
        }
        m_stage = Stage::StatusLine;
        return true;
    }

    const QByteArray transferEncoding = headerValue(m_headers, kTransferEncoding).trimmed().toLower();
    // Every Content-Length, repeated or as a list, must be one and the same number.
    QList<QByteArray> lengths;
    for (const auto& header : m_headers) {
        if (header.first.toLower() == kContentLength)
            lengths += header.second.split(',');
    }
    const QByteArray length = lengths.isEmpty() ? QByteArray() : lengths.first().trimmed();
    bool lengthOk = true;
    for (const QByteArray& value : lengths)
        lengthOk = lengthOk && isDecimalDigits(length) && length.size() <= 18 && value.trimmed() == length;
    const QList<QByteArray> connection = headerValue(m_headers, QByteArrayLiteral("connection")).toLower().split(',');
    if (std::any_of(connection.begin(), connection.end(), [](const QByteArray& token) { return token.trimmed() == "close"; }))
        m_keepAlive = false;
    readKeepAlive();
    if (operation() == QNetworkAccessManager::HeadOperation || m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
        // A reply without a body that announces one: if its bytes follow after all, they
        // would be read as the next request's reply.
        if (!transferEncoding.isEmpty() || (m_status == 204 && !lengths.isEmpty() && length != "0"))
            m_keepAlive = false;
    } else if (!transferEncoding.isEmpty()) {
        if (transferEncoding != "chunked") {
            fail(ProtocolFailure, tr("Unsupported transfer coding %1").arg(QString::fromLatin1(transferEncoding.left(40))));
            return false;
        }
        m_framing = Framing::Chunked;
        // Both framings at once: the chunks are read, the connection is not trusted again.
        if (!lengths.isEmpty())
            m_keepAlive = false;
    } else if (!lengths.isEmpty()) {
        if (!lengthOk) {
            fail(ProtocolFailure, tr("Malformed Content-Length"));
            return false;
        }
        m_framing = Framing::Length;
        m_total = m_left = length.toLongLong();
    } else {
        m_framing = Framing::UntilClose;
        m_keepAlive = false;
        m_left = -1;
    }

    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_reason));
    QList<QByteArray> names;
    for (const auto& header : m_headers) {
        if (!std::any_of(names.begin(), names.end(),
                         [&](const QByteArray& name) { return name.compare(header.first, Qt::CaseInsensitive) == 0; }))
            names.append(header.first);
    }
    for (const QByteArray& name : names)
        setRawHeader(name, headerValue(m_headers, name.toLower()));
    // Nothing more to read: no body, or one of length 0. It ends once the owner has seen the
    // headers.
    const bool whole = m_framing == Framing::None || (m_framing == Framing::Length && m_left == 0);
    m_stage = m_framing == Framing::Chunked ? Stage::ChunkSize : Stage::Body;
    QPointer<BoundedHttpReply> self(this);
    emit metaDataChanged();
    if (!self || m_stage == Stage::Done) // aborted by the owner
        return false;
    if (whole)
        bodyEnded(true);
    return true;
}

void BoundedHttpReply::readKeepAlive()
{
    // "Keep-Alive: timeout=5, max=100": the server closes an idle connection after that many
    // seconds, and a request sent just then would be lost on its way. The connection is used
    // only well inside that time: a second less, or half of it for a short one.
    m_keptForMs = 0;
    for (const QByteArray& part : headerValue(m_headers, QByteArrayLiteral("keep-alive")).split(',')) {
        const QByteArray item = part.trimmed().toLower();
        if (!item.startsWith("timeout="))
            continue;
        bool ok = false;
        const qint64 seconds = item.mid(8).trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        if (seconds <= 0) {
            m_keepAlive = false;
            return;
        }
        const qint64 ms = std::min<qint64>(seconds, 24 * 3600) * 1000;
        m_keptForMs = int(std::max(ms - 1000, ms / 2));
    }
}

bool BoundedHttpReply::readChunkSize(const QByteArray& line)
{
    m_headerBytes = 0;
    QByteArray size = line;
    const int extension = size.indexOf(';');
    if (extension >= 0)
        size.truncate(extension);
    size = size.trimmed();
    bool ok = !size.isEmpty() && size.size() <= 16 && isHexDigits(size);
    const qint64 bytes = ok ? size.toLongLong(&ok, 16) : 0;
    if (!ok || bytes < 0) {
        fail(ProtocolFailure, tr("Malformed chunk size"));
        return false;
    }
    if (bytes == 0) {
        m_stage = Stage::Trailers;
    } else {
        m_left = bytes;
        m_stage = Stage::ChunkData;
    }
    return true;
}

void BoundedHttpReply::readBody()
{
    qint64 take = std::min(m_socket->bytesAvailable(), bodyBound() - m_bodyBytes);
    if (m_left >= 0)
        take = std::min(take, m_left);
    if (take <= 0)
        return;
    // All that the socket holds comes as its own buffer's block, without a copy.
    const QByteArray piece = m_socket->read(take);
    m_body.append(piece);
    m_bodyBytes += piece.size();
    m_received += piece.size();
    if (m_left < 0)
        return;
    m_left -= piece.size();
    if (m_left > 0)
        return;
    if (m_framing == Framing::Chunked)
        m_stage = Stage::ChunkEnd;
    else
        bodyEnded(true);
}

qint64 BoundedHttpReply::bodyBound() const
{
    return readBufferSize() > 0 ? readBufferSize() : kDefaultReadBufferBytes;
}

void BoundedHttpReply::bodyEnded(bool clean)
{
    m_stage = Stage::Done;
    m_transferTimer.stop();
    m_requestBytes.clear();
    if (m_socket)
        m_socket->disconnect(this);
    if (m_pool) {
        m_pool->cancel(this);
        m_pool->release(m_socket, clean && m_keepAlive, m_keptForMs);
    }
    m_socket = nullptr;
}

bool BoundedHttpReply::retryOnNewConnection()
{
    // A kept connection that the server closed while the request went out: nothing of this
    // reply was read, so a query starts over once on a connection of its own. Not a call that
    // changes state: its bytes may have reached the server, which may have acted on them (it
    // went out on a new connection, so no stale one failed it).
    if (!m_reused || m_retried || m_answered || m_stage != Stage::StatusLine || !m_pool
        || !isQuery(request(), operation()) || (m_socket && m_socket->bytesAvailable() > 0))
        return false;
    LOG_DEBUG << url().host() << "kept connection closed before the reply; sending again";
    m_retried = true;
    m_closed = false;
    m_stage = Stage::Connecting;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    m_pool->release(socket, false);
    lease(true);
    return true;
}

void BoundedHttpReply::socketClosed()
{
    if (retryOnNewConnection())
        return;
    m_closed = true;
    if (m_stage == Stage::Connecting)
        fail(RemoteHostClosedError, tr("Connection closed"));
    else
        readSocket();
}

void BoundedHttpReply::socketFailed()
{
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        socketClosed();
        return;
    }
    if (retryOnNewConnection())
        return;
    fail(errorForSocket(error), m_socket->errorString());
}

void BoundedHttpReply::fail(NetworkError code, const QString& text)
{
    if (isFinished())
        return;
    // Nobody can hear the reply before its manager has handed it out, and a connection handed
    // over comes from inside another reply's call into the pool: what fails inside the
    // constructor, or while a connection is being taken on, ends it on the next turn of the
    // event loop.
    if (m_inPoolCall) {
        QMetaObject::invokeMethod(this, [this, code, text] { fail(code, text); }, Qt::QueuedConnection);
        return;
    }
    LOG_DEBUG << url().host() << text;
    bodyEnded(false);
    setError(code, text);
    setFinished(true);
    QPointer<BoundedHttpReply> self(this);
    emit errorOccurred(code);
    if (self)
        emit finished();
}

void BoundedHttpReply::finish()
{
    const NetworkError code = errorForStatus(m_status);
    if (code != NoError) {
        fail(code, tr("Error transferring %1 - server replied: %2")
                       .arg(url().toString(QUrl::RemoveUserInfo), QString::fromLatin1(m_reason)));
        return;
    }
    setFinished(true);
    emit finished();
}

void BoundedHttpReply::abort()
{
    if (isFinished())
        return;
    m_body.clear();
    m_bodyHead = 0;
    m_bodyBytes = 0;
    fail(OperationCanceledError, tr("Operation canceled"));
}

qint64 BoundedHttpReply::bytesAvailable() const
{
    return m_bodyBytes + QNetworkReply::bytesAvailable();
}

void BoundedHttpReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(std::max<qint64>(size, 0));
    if (m_stage == Stage::Body || m_stage == Stage::ChunkData)
        scheduleRead();
}

qint64 BoundedHttpReply::readData(char* data, qint64 maxSize)
{
    if (m_bodyBytes == 0 || maxSize <= 0)
        return isFinished() && m_bodyBytes == 0 ? -1 : 0;
    qint64 n = 0;
    while (n < maxSize && !m_body.isEmpty()) {
        const QByteArray& piece = m_body.first();
        const qint64 take = std::min(maxSize - n, qint64(piece.size() - m_bodyHead));
        std::memcpy(data + n, piece.constData() + m_bodyHead, size_t(take));
        n += take;
        m_bodyHead += int(take);
        if (m_bodyHead == piece.size()) {
            m_body.removeFirst();
            m_bodyHead = 0;
        }
    }
    m_bodyBytes -= n;
    // Room again for what the socket holds.
    if ((m_stage == Stage::Body || m_stage == Stage::ChunkData) && m_socket && m_socket->bytesAvailable() > 0)
        scheduleRead();
    return n;
}

QNetworkReply::NetworkError BoundedHttpReply::errorForStatus(int status)
{
    switch (status) {
    case 400: return ProtocolInvalidOperationError;
    case 401: return AuthenticationRequiredError;
    case 403: return ContentAccessDenied;
    case 404: return ContentNotFoundError;
    case 405: return ContentOperationNotPermittedError;
    case 407: return ProxyAuthenticationRequiredError;
    case 409: return ContentConflictError;
    case 410: return ContentGoneError;
    case 418: return ProtocolInvalidOperationError;
    case 500: return InternalServerError;
    case 501: return OperationNotImplementedError;
    case 503: return ServiceUnavailableError;
    default:
        if (status >= 500)
            return UnknownServerError;
        return status >= 400 ? UnknownContentError : NoError;
    }
}
