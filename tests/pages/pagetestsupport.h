#pragma once
// What the page tests share: platform calls made by the test itself against the demo
// platform, signing in as a seeded account, starting the platform for a suite, and the
// busy-cursor stack.

#include "constants.h"
#include "demoplatformfixture.h"
#include "mediaWidget/userdata.h"
#include "settingdata.h"
#include "testsupport.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

namespace pages {

// Posts body as JSON to url and returns the whole reply (empty when none came).
inline QJsonObject post(const QString& url, const QJsonObject& body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(15000))
        return QJsonObject();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Posts body (with the session token) to the client's server and returns the whole reply.
inline QJsonObject call(const QString& path, QJsonObject body = QJsonObject())
{
    if (!body.contains(QStringLiteral("token")) && !UserData::getInstance()->m_token.isEmpty())
        body.insert(QStringLiteral("token"), UserData::getInstance()->m_token);
    return post(SettingData::getInstance().getHttpServer() + path, body);
}

// The "data" of a login as account at baseUrl (empty when refused).
inline QJsonObject loginData(const demo::Credentials& account,
                             const QString& baseUrl = SettingData::getInstance().getHttpServer())
{
    return post(baseUrl + QStringLiteral("/user/main/login"),
                {{QStringLiteral("user_name"), account.userName},
                 {QStringLiteral("user_password"), account.password}})
        .value(QStringLiteral("data"))
        .toObject();
}

// Signs in as account at the client's server: the session's token and user id only (no
// avatar request, the role of an earlier session kept).
inline bool signIn(const demo::Credentials& account)
{
    const QJsonObject data = loginData(account);
    UserData::getInstance()->m_token = data.value(QStringLiteral("token")).toString();
    UserData::getInstance()->m_userId = data.value(QStringLiteral("user_id")).toString();
    return !UserData::getInstance()->m_token.isEmpty();
}

// Signs in as account at baseUrl and fills the whole session state as the login window does,
// the avatar request included. Leaves the session as it was when the login is refused.
inline bool openSession(const demo::Credentials& account,
                        const QString& baseUrl = SettingData::getInstance().getHttpServer())
{
    const QJsonObject data = loginData(account, baseUrl);
    if (data.value(QStringLiteral("token")).toString().isEmpty())
        return false;
    UserData::getInstance()->setJsonObject(data);
    return true;
}

// A list reply of one page holding items, as the platform sends it.
inline QJsonObject listReply(const QJsonArray& items)
{
    return {{KEY_CODE, CODE_SUCCESS},
            {KEY_DATA, QJsonObject{{KEY_PAGE_NOW, QStringLiteral("1")},
                                   {KEY_TOTAL_PAGE, QStringLiteral("1")},
                                   {KEY_TOTAL_ROWS, QString::number(items.size())},
                                   {KEY_PAGE_DATA, items}}}};
}

// The page_data of a list request.
inline QJsonArray listOf(const QString& path, QJsonObject body = QJsonObject())
{
    body.insert(QStringLiteral("page"), QStringLiteral("1"));
    body.insert(QStringLiteral("limit"), QStringLiteral("12"));
    return call(path, body).value(QStringLiteral("data")).toObject().value(QStringLiteral("page_data")).toArray();
}

// Leaves no override cursor behind (a failed test may have left one); returns how many
// levels were pushed.
inline int dropCursors()
{
    int levels = 0;
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
        ++levels;
    }
    return levels;
}

// Waits until no busy cursor is left (list replies pop theirs).
inline bool waitCursorGone()
{
    return QTest::qWaitFor([] { return !QGuiApplication::overrideCursor(); }, 15000);
}

// Pushed busy-cursor levels (the stack is left as it was).
inline int cursorDepth()
{
    const int depth = dropCursors();
    for (int i = 0; i < depth; ++i)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    return depth;
}

// initTestCase of a page suite: the message guard, the demo platform, the client's server.
inline bool startPlatform(DemoPlatformFixture& demo)
{
    orvanto::test::installGuard();
    if (!demo.start())
        return false;
    SettingData::getInstance().setHttpServer(demo.baseUrl());
    return true;
}

// cleanup of a page suite: released widgets gone, no override cursor left.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dropCursors();
}

} // namespace pages
