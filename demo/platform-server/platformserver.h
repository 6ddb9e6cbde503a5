#pragma once
// The demo platform server: the platform's JSON API, web pages, pictures, videos (with Range)
// and update packages on 127.0.0.1, for the demo and for tests that start it in-process.
//
//   demo::PlatformServer server({seedDir, cacheDir, rtmpBase});
//   server.start();                       // ephemeral port; media made on first use
//   server.baseUrl();                     // "http://127.0.0.1:<port>", also the service host
//   server.setFault("/live/course/index", {demo::Fault::CodeZero});
//   server.requests();                    // what was received so far (the newest 10000)
//
// The server runs on threads of its own; every member function is thread-safe.

#include "credentials.h"
#include "fault.h"
#include "recordedrequest.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace demo {

class PlatformServer {
public:
    struct Options {
        QString dataDir;  // the seed: users.json, courses.json, adverts.json
        QString cacheDir; // media, certificates and packages, made when missing
        QString rtmpBase = QStringLiteral("rtmp://127.0.0.1:1935/live"); // the RTMP relay
    };

    explicit PlatformServer(Options options);
    ~PlatformServer();
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    // Prepares the cache, loads the seed and listens on 127.0.0.1 (port 0: any free port).
    bool start(quint16 port = 0);
    void stop();
    QString errorString() const;

    quint16 port() const;
    QString baseUrl() const;        // the server base URL of the client
    QString serviceHostUrl() const; // chat, comments and update check: the same server
    QString caBundlePath() const;   // trust store of the update packages
    QString mediaDir() const;       // files served under /media/
    QString mediaUrl(const QString& fileName) const;
    QString packageUrl(const QString& fileName) const; // orvanto-update-{signed,unsigned,tampered,untrusted}.bin

    QList<Credentials> accounts() const;
    Credentials student() const; // the seeded student
    Credentials teacher() const; // the teacher of the odd live ids (1001, 1003, …) and of teacher training

    // Passwords, issued tokens and stream keys; the listener hears of every new one at once.
    QStringList secrets() const;
    void setSecretListener(std::function<void(const QString&)> listener);
    // SMS codes go nowhere but here (and to the listener).
    QString lastSmsCode(const QString& phone) const;
    void setSmsListener(std::function<void(const QString& phone, const QString& code)> listener);
    void setSmsLifetime(int seconds);
    // What /update_pc answers (default "2.9.0" and the signed package).
    void setUpdateOffer(const QString& version, const QString& packageFileName);

    // Scripted misbehaviour by path (without query, e.g. "/media/clip-a.mp4").
    void setFault(const QString& path, const Fault& fault);
    void clearFaults();

    // The requests received since the last clearRequests(), oldest first: the newest
    // kRequestLogSize of them, so that a long demo run or a benchmark does not grow without end.
    static constexpr int kRequestLogSize = 10000;
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& path) const;
    void clearRequests();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace demo
