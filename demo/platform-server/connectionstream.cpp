/*
 * Serves the HTTP library's stream over one blocking socket with its own input buffer and one
 * held-back write. A single recv fills up to 16 KiB of m_input, which read hands out piece by
 * piece; waitForInput waits one receive slice, and waitForInputInTime repeats slices until the
 * read timeout. beginReply makes the next write be stored; the write or flush after it sends that
 * data and any new data in one sendmsg. After a failed send m_failed stays set, and every later
 * send fails at once.
 */
#include "connectionstream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

namespace demo {

namespace {

// The numeric address and port of a socket's own or its peer's end.
void describe(socket_t sock, bool peer, std::string* ip, int* port)
{
    sockaddr_storage address;
    socklen_t length = sizeof address;
    // On any failure here or in getnameinfo the address and port keep their previous values, so an
    // unknown port stays -1.
    const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0)
        return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    *ip = host;
    *port = std::atoi(service);
}

bool waitFor(socket_t sock, short events, int timeoutMs)
{
    pollfd p{sock, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void setTimeout(socket_t sock, int option, int ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // 1500 ms becomes 1 s and 500000 µs.
    tv.tv_usec = suseconds_t(ms % 1000) * 1000;
    ::setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv);
}

constexpr size_t kInputSize = 16 * 1024;

} // namespace

ConnectionStream::ConnectionStream(socket_t sock, int sliceMs, int readTimeoutMs, int writeTimeoutMs)
    : m_socket(sock)
    , m_readTimeoutMs(readTimeoutMs)
    , m_writeTimeoutMs(writeTimeoutMs)
    , m_input(kInputSize)
{
    // Receiving uses the slice rather than the read timeout, so a blocking recv returns after at
    // most one slice.
    setTimeout(sock, SO_RCVTIMEO, sliceMs);
    setTimeout(sock, SO_SNDTIMEO, writeTimeoutMs);
    // Once a connection, not for every request.
    describe(sock, true, &m_remoteIp, &m_remotePort);
    describe(sock, false, &m_localIp, &m_localPort);
}

bool ConnectionStream::waitForInput()
{
    // Buffered bytes or an earlier close answer at once, without a system call.
    if (m_inputBegin < m_inputEnd || m_closedByPeer)
        return true;
    // recv runs only when the buffer is used up, so refilling it from offset 0 drops nothing.
    const ssize_t n = ::recv(m_socket, m_input.data(), m_input.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false; // nothing within the slice
    if (n <= 0) {
        m_closedByPeer = true; // or the connection failed: either way it ends
        return true;
    }
    m_inputBegin = 0;
    m_inputEnd = size_t(n);
    return true;
}

bool ConnectionStream::waitForInputInTime()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    // With a 100 ms slice and a 5000 ms read timeout this tries about 50 times.
    while (!waitForInput()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
    return true;
}

void ConnectionStream::beginReply()
{
    m_holdNextWrite = true;
}

bool ConnectionStream::flush()
{
    m_holdNextWrite = false;
    if (m_held.empty())
        return !m_failed;
    iovec part{m_held.data(), m_held.size()};
    const bool sent = sendAll(&part, 1);
    m_held.clear();
    return sent;
}

bool ConnectionStream::is_readable() const
{
    return m_inputBegin < m_inputEnd || m_closedByPeer || waitFor(m_socket, POLLIN, m_readTimeoutMs);
}

bool ConnectionStream::is_writable() const
{
    return !m_failed && waitFor(m_socket, POLLOUT, m_writeTimeoutMs);
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    // Something held back waits for an answer of the peer (an interim reply): it goes first.
    if (!m_held.empty() && !flush())
        return -1;
    if (!waitForInputInTime())
        return -1; // the read timeout passed
    if (m_inputBegin == m_inputEnd)
        return 0; // the peer has closed
    const size_t n = std::min(size, m_inputEnd - m_inputBegin);
    std::memcpy(ptr, m_input.data() + m_inputBegin, n);
    m_inputBegin += n;
    return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (m_holdNextWrite) {
        m_holdNextWrite = false;
        m_held.assign(ptr, size);
        return ssize_t(size);
    }
    // The held status line and headers go out with the new body as two parts of one sendmsg.
    iovec parts[2] = {{m_held.data(), m_held.size()}, {const_cast<char*>(ptr), size}};
    const bool held = !m_held.empty();
    const bool sent = held ? sendAll(parts, 2) : sendAll(parts + 1, 1);
    m_held.clear();
    return sent ? ssize_t(size) : -1;
}

bool ConnectionStream::sendAll(iovec* parts, int count)
{
    if (m_failed)
        return false;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = size_t(count);
    while (message.msg_iovlen > 0) {
        const ssize_t n = ::sendmsg(m_socket, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true; // the peer is gone, or the write timeout passed
            return false;
        }
        // Skip what went out; a part only partly sent continues where it stopped.
        size_t left = size_t(n);
        // With parts of 100 and 50 bytes and 120 sent, the first is dropped and the second resumes
        // 20 bytes in with 30 left.
        while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
            left -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + left;
            message.msg_iov->iov_len -= left;
        }
    }
    return true;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_remoteIp;
    port = m_remotePort;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = m_localIp;
    port = m_localPort;
}

socket_t ConnectionStream::socket() const
{
    return m_socket;
}

} // namespace demo
