/*
 * Runs a loopback TCP listener whose acceptor thread polls every 50 ms and hands each accepted
 * socket, numbered in order, to the script on a thread of its own. A Connection buffers received
 * bytes in m_pending until a blank line ends the head, then until Content-Length bytes of body
 * have come; bytes past that stay buffered for the next request. The server's mutex guards the
 * request lines the connections append and the descriptor and thread lists the acceptor fills. The
 * destructor stops the acceptor, shuts every socket down so that blocked scripts return, joins
 * them, and only then closes the descriptors.
 */
#include "scriptedserver.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const int kWaitMs = 10000;
}

ScriptedServer::Connection::Connection(ScriptedServer* server, int descriptor, int number)
    : m_server(server)
    , m_descriptor(descriptor)
    , m_number(number)
{
}

bool ScriptedServer::Connection::fill()
{
    pollfd entry{m_descriptor, POLLIN, 0};
    // Every wait for more bytes is bounded by kWaitMs; a timeout or a poll error ends the read as
    // if no request came.
    if (::poll(&entry, 1, kWaitMs) <= 0)
        return false;
    char buffer[16384];
    const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, 0);
    // recv returns 0 when the client has closed; that and an error both end the read.
    if (got <= 0)
        return false;
    m_pending.append(buffer, int(got));
    return true;
}

bool ScriptedServer::Connection::readRequest()
{
    int end;
    // Bytes left over from an earlier read are searched first, so a request sent right behind the
    // previous one is read without waiting.
    while ((end = m_pending.indexOf("\r\n\r\n")) < 0) {
        if (!fill())
            return false;
    }
    // The head keeps its blank line: a "\r\n\r\n" found at index 30 gives a head of 34 bytes.
    m_head = m_pending.left(end + 4);
    m_pending.remove(0, end + 4);
    qint64 length = 0;
    for (const QByteArray& line : m_head.split('\n')) {
        // The lowercased line matches any capitalisation, and mid(15) skips the 15 characters of
        // "content-length:"; without that header the length stays 0 and the body is empty.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    while (m_pending.size() < length) {
        if (!fill())
            return false;
    }
    m_body = m_pending.left(int(length));
    m_pending.remove(0, int(length));
    // The request line is recorded only once the whole request is read, so requests() never counts
    // one that is half read.
    std::lock_guard<std::mutex> lock(m_server->m_mutex);
    m_server->m_requestLines.append(m_head.left(m_head.indexOf("\r\n")));
    return true;
}

bool ScriptedServer::Connection::waitForRequest(int ms)
{
    if (!m_pending.isEmpty())
        return true;
    pollfd entry{m_descriptor, POLLIN, 0};
    if (::poll(&entry, 1, ms) <= 0)
        return false;
    char byte;
    // MSG_PEEK leaves the byte in the socket for readRequest(); a socket that is readable only
    // because the client closed gives 0, hence false.
    return ::recv(m_descriptor, &byte, 1, MSG_PEEK) > 0;
}

QByteArray ScriptedServer::Connection::target() const
{
    // The second space-separated word of the head: "GET /first HTTP/1.1" gives "/first", an empty
    // head gives an empty array.
    return m_head.split(' ').value(1);
}

bool ScriptedServer::Connection::write(const QByteArray& bytes)
{
    for (qint64 sent = 0; sent < bytes.size();) {
        // send may take only part of the bytes, so it loops; MSG_NOSIGNAL turns a write to a gone
        // client into a failed call instead of SIGPIPE.
        const ssize_t n = ::send(m_descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void ScriptedServer::Connection::close()
{
    ::shutdown(m_descriptor, SHUT_WR);
}

ScriptedServer::ScriptedServer(Script script)
    : m_script(std::move(script))
{
    // Binding with port 0 lets the kernel pick a free port, which getsockname reads back; if any
    // step fails, m_port stays 0.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(m_listener, 64) == 0
        && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

ScriptedServer::~ScriptedServer()
{
    // The acceptor sees this within one 50 ms poll, after which no descriptor or thread is added.
    m_stopping = true;
    m_acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting the sockets down wakes scripts blocked in poll or recv, so the joins below end.
        for (int descriptor : m_descriptors)
            ::shutdown(descriptor, SHUT_RDWR);
    }
    for (std::thread& thread : m_threads)
        thread.join();
    // Descriptors are closed only after every script has returned, so none is closed while still
    // in use.
    for (int descriptor : m_descriptors)
        ::close(descriptor);
    ::close(m_listener);
}

QString ScriptedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int ScriptedServer::requests(const QByteArray& lineStart) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const QByteArray& line : m_requestLines)
        count += line.startsWith(lineStart) ? 1 : 0;
    return count;
}

void ScriptedServer::accept()
{
    while (!m_stopping) {
        pollfd entry{m_listener, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0)
            continue;
        const int number = ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_descriptors.push_back(descriptor);
        // The thread is added under the lock together with its descriptor, so the destructor's
        // lists always match.
        m_threads.emplace_back([this, descriptor, number] {
            Connection connection(this, descriptor, number);
            m_script(connection);
        });
    }
}
