#pragma once
// The HTTP library's server with connections of its own making: each request is read and each
// reply written with a system call or two (see ConnectionStream), where the library polls
// before every read and write, asks for both addresses on every request and sends a reply's
// headers and body apart. An idle kept-alive connection ends at the keep-alive timeout, after
// keep_alive_max_count requests, or within a moment of stop().

#include <httplib.h>

namespace demo {

class ConnectionStream;

class KeepAliveServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
    bool waitForRequest(ConnectionStream& stream) const;
};

} // namespace demo
