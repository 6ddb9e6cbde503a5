#pragma once
// What the page tests share: platform calls made by the test itself against the demo
// platform, signing in as a seeded account, and the busy-cursor depth.

#include "demoplatformfixture.h"
#include "settingdata.h"
#include "testsupport.h"
#include "userdata.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

namespace pages {

// Posts body (with the session token) to the demo platform and returns the reply's "data".
inline QJsonObject call(const QString& path, QJsonObject body = QJsonObject())
{
    if (!body.contains(QStringLiteral("token")) && !UserData::getInstance()->m_token.isEmpty())
        body.insert(QStringLiteral("token"), UserData::getInstance()->m_token);
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(SettingData::getInstance().getHttpServer() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        return QJsonObject();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Signs in as account: the session's token and user id, as the login window leaves them.
inline bool signIn(const demo::Credentials& account)
{
    UserData::getInstance()->m_token.clear();
    const QJsonObject data = call(QStringLiteral("/user/main/login"),
                                  {{QStringLiteral("user_name"), account.userName},
                                   {QStringLiteral("user_password"), account.password}})
                                 .value(QStringLiteral("data"))
                                 .toObject();
    UserData::getInstance()->m_token = data.value(QStringLiteral("token")).toString();
    UserData::getInstance()->m_userId = data.value(QStringLiteral("user_id")).toString();
    return !UserData::getInstance()->m_token.isEmpty();
}

// The page_data of a list request.
inline QJsonArray listOf(const QString& path, QJsonObject body = QJsonObject())
{
    body.insert(QStringLiteral("page"), QStringLiteral("1"));
    body.insert(QStringLiteral("limit"), QStringLiteral("12"));
    return call(path, body).value(QStringLiteral("data")).toObject().value(QStringLiteral("page_data")).toArray();
}

// Pushed busy-cursor levels.
inline int cursorDepth()
{
    int depth = 0;
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
        ++depth;
    }
    for (int i = 0; i < depth; ++i)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    return depth;
}

// Leaves no override cursor behind (a failed test may have left one).
inline void dropCursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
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
