#pragma once
// What the list-page suites share: signing in against the in-process demo platform, a page
// shown in a window of its own, the requests the server received, and a loopback server that
// answers every request with one fixed body (for replies the platform never sends).

#include "demoplatformfixture.h"
#include "listpagebase.h"
#include "settingdata.h"
#include "testsupport.h"
#include "userdata.h"

#include <QApplication>
#include <QGridLayout>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace pagetest {

// Signs in as the given user through the login request and fills the session state.
inline bool signIn(const DemoPlatformFixture& demo, const demo::Credentials& who)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(demo.baseUrl() + QStringLiteral("/user/main/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("user_name"), who.userName}, {QStringLiteral("user_password"), who.password}};
    QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson());
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(15000))
        return false;
    const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    reply->deleteLater();
    if (data.value(QStringLiteral("token")).toString().isEmpty())
        return false;
    UserData::getInstance()->setJsonObject(data);
    return true;
}

// The requests of one path received so far, waiting until at least `count` have arrived.
inline QList<demo::RecordedRequest> waitRequests(DemoPlatformFixture& demo, const QString& path, int count)
{
    QList<demo::RecordedRequest> got;
    for (int i = 0; i < 300; ++i) {
        got = demo.server().requests(path);
        if (got.size() >= count)
            break;
        QTest::qWait(50);
    }
    return got;
}

// A top-level window holding one page, as the main window's scroll-area contents hold it.
struct PageWindow
{
    QWidget window;
    ListPageBase* page = nullptr;

    template <class Page>
    Page* make()
    {
        auto* layout = new QGridLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* typed = new Page(&window);
        layout->addWidget(typed, 0, 0);
        page = typed;
        window.resize(1300, 900);
        return typed;
    }
};

// Waits until no busy cursor is left (list replies pop theirs).
inline bool waitCursorGone()
{
    for (int i = 0; i < 300 && QApplication::overrideCursor(); ++i)
        QTest::qWait(50);
    return !QApplication::overrideCursor();
}

// Answers every request on loopback with one fixed body.
class CannedServer : public QTcpServer
{
public:
    CannedServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { answer(socket); });
        });
        listen(QHostAddress::LocalHost);
    }
    void setBody(const QByteArray& body) { m_body = body; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    // The bodies of the requests answered so far, by path.
    QList<QJsonObject> bodies(const QString& path) const { return m_bodies.values(path); }

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& seen = m_seen[socket];
        seen += socket->readAll();
        const int headerEnd = seen.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const int at = seen.toLower().indexOf("content-length:");
        const int length = at < 0 ? 0 : seen.mid(at + 15, seen.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        if (seen.size() < headerEnd + 4 + length)
            return;
        const QByteArray requestLine = seen.left(seen.indexOf("\r\n"));
        const QString path = QString::fromLatin1(requestLine.split(' ').value(1)).section(QLatin1Char('?'), 0, 0);
        m_bodies.insert(path, QJsonDocument::fromJson(seen.mid(headerEnd + 4, length)).object());
        m_seen.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        socket->disconnectFromHost();
    }

    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_seen;
    QMultiHash<QString, QJsonObject> m_bodies;
};

} // namespace pagetest
