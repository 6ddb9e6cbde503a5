#pragma once
// One accepted connection as the HTTP library's stream, costing a system call per read and per
// reply where the library's own stream polls before each. Reads come from a buffer that may
// already hold the next request of the connection. A reply's status line and headers are held
// back until its first body write (or the end of the reply), so that a small reply leaves in a
// single segment instead of a header segment the client must wake up for, then the body.
// The socket stays blocking: a receive waits at most one slice (so that a waiting connection
// sees the server stop), a send up to the write timeout.

#include <httplib.h>
#include <string>
#include <vector>

struct iovec;

namespace demo {

class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, int sliceMs, int readTimeoutMs, int writeTimeoutMs);

    // Waits up to one slice for input: true once there is some, or the peer has closed.
    bool waitForInput();
    // A reply begins: its first write is held back for the next one.
    void beginReply();
    // Sends what is held back; false when the connection failed.
    bool flush();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    // Input within the read timeout: true once there is some, or the peer has closed.
    bool waitForInputInTime();
    bool sendAll(iovec* parts, int count);

    socket_t m_socket;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::string m_remoteIp, m_localIp;
    int m_remotePort = -1, m_localPort = -1;
    std::vector<char> m_input;
    size_t m_inputBegin = 0, m_inputEnd = 0;
    bool m_closedByPeer = false;
    bool m_failed = false;
    std::string m_held;
    bool m_holdNextWrite = false;
};

} // namespace demo
