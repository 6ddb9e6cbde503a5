#pragma once
// A loopback HTTP server on threads of its own, for exchanges whose timing the client's thread
// must not decide: each connection it accepts runs the test's script on a thread of its own,
// with blocking reads and writes (each bounded by 10 s), while the client's thread is busy in
// a handler of its own and reads nothing.
//
//   ScriptedServer server([](ScriptedServer::Connection& connection) {
//       while (connection.readRequest())
//           connection.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
//   });

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class ScriptedServer
{
public:
    class Connection
    {
    public:
        // The next request, head and announced body, into head and body; false once the client
        // closes or nothing comes within 10 s.
        bool readRequest();
        // Whether a request begins (a byte of it is here) within ms; false once the client
        // has closed.
        bool waitForRequest(int ms);
        QByteArray head() const { return m_head; }
        QByteArray body() const { return m_body; }
        // The target of the request line ("/first").
        QByteArray target() const;
        // False once the client is gone (closed or reset).
        bool write(const QByteArray& bytes);
        // Closes the connection (a FIN, nothing unread is reset).
        void close();
        // 1 for the first connection accepted, and so on.
        int number() const { return m_number; }

    private:
        friend class ScriptedServer;
        Connection(ScriptedServer* server, int descriptor, int number);
        bool fill();

        ScriptedServer* m_server;
        int m_descriptor;
        int m_number;
        QByteArray m_pending;
        QByteArray m_head;
        QByteArray m_body;
    };
    using Script = std::function<void(Connection&)>;

    explicit ScriptedServer(Script script);
    // Ends every connection and joins the threads.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    QString baseUrl() const;
    int connections() const { return m_connections.load(); }
    // Requests read so far on every connection, and those whose request line starts so.
    int requests(const QByteArray& lineStart = QByteArray()) const;

private:
    void accept();

    Script m_script;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requestLines;
    std::list<int> m_descriptors;
    std::list<std::thread> m_threads;
    std::thread m_acceptor;
};
