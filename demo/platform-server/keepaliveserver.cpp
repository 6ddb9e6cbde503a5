#include "keepaliveserver.h"

#include "connectionstream.h"

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace demo {

namespace {

// How long a connection waits for input before it looks whether the server stops.
constexpr int kSliceMs = 50;

int milliseconds(time_t sec, time_t usec)
{
    return int(sec * 1000 + usec / 1000);
}

} // namespace

bool KeepAliveServer::waitForRequest(ConnectionStream& stream) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
        if (stream.waitForInput())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
    return false;
}

bool KeepAliveServer::process_and_close_socket(socket_t sock)
{
    ConnectionStream stream(sock, kSliceMs, milliseconds(read_timeout_sec_, read_timeout_usec_),
                            milliseconds(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && waitForRequest(stream); --left) {
        bool closed = false;
        stream.beginReply();
        ok = process_request(stream, left == 1, closed, {});
        // A reply cut short still sends what it has, headers included, before the close.
        if (!stream.flush() || !ok || closed)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace demo
