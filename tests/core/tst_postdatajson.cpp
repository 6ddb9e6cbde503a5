/*
 * Tests the JSON and URL-encoded request helpers against a demo platform server that is started
 * once for the whole suite. PostDataJson::start rewrites the owner's body: the user's token is put
 * in, members come out sorted and indented, and only the current server's exact login path keeps
 * the body as it was built. The suite also checks the request headers, the logged line, which
 * never holds the token, GETs of pictures, the transfer timeout, reply envelopes and bodies cut at
 * a zero byte. init clears what the demo server recorded, and cleanup puts back the timeout, the
 * token and the server that tests change on shared singletons.
 */
#include "constants.h"
#include "demoplatformfixture.h"
#include "mediaWidget/userdata.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "protocol/platformreply.h"
#include "settingdata.h"
#include "testsupport.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QPixmap>
#include <QSignalSpy>

// The request helpers against the demo platform server.
class tst_PostDataJson : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void body_data();
    void body();
    void serverChange();
    void logLine();
    void picture_data();
    void picture();
    void timeout_data();
    void timeout();
    void envelope_data();
    void envelope();
    void cut_data();
    void cut();

private:
    // Waits up to 15 s for postJsonFinished and returns the reply of its first emission, or null
    // if none came; every test deletes the reply it gets with deleteLater.
    QNetworkReply* waitForReply(QObject* helper);

    DemoPlatformFixture m_demo;
};

void tst_PostDataJson::initTestCase()
{
    orvanto::test::installGuard();
    // QSignalSpy can keep the QNetworkReply* argument, and value<QNetworkReply*>() can read it
    // back, only once the type is registered.
    qRegisterMetaType<QNetworkReply*>();
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    // The login path is recognised against this server (see serverChange), so it has to be the
    // demo's for the login rows to be sent as built.
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
}

void tst_PostDataJson::init()
{
    // Each body row expects exactly one recorded request at its path, so every row has to start
    // with none recorded.
    m_demo.reset();
    orvanto::test::takeMessages();
}

void tst_PostDataJson::cleanup()
{
    // timeout lowers this to 300 ms; it is raised back so the tests after it are not cut short.
    PostDataJson::setTransferTimeout(30000);
    UserData::getInstance()->m_token.clear();
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
}

QNetworkReply* tst_PostDataJson::waitForReply(QObject* helper)
{
    QSignalSpy spy(helper, SIGNAL(postJsonFinished(QNetworkReply*)));
    if (!spy.wait(15000))
        return nullptr;
    return spy.at(0).at(0).value<QNetworkReply*>();
}

void tst_PostDataJson::body_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("ownerBody");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("sent");
    const QByteArray login = "{\"user_name\":\"s\",\"user_password\":\"pw-Secret-77\"}";
    // An empty body still becomes an object holding the token, here an empty one, written indented
    // by four spaces and ending in a newline.
    QTest::newRow("empty body before login") << "/live/course/index" << QByteArray() << QString()
                                             << QByteArray("{\n    \"token\": \"\"\n}\n");
    // A body that parses as no JSON object, whether form text or an array, is replaced by an
    // object holding the token alone.
    QTest::newRow("unparsable body") << "/live/course/index" << QByteArray("page=1&limit=12") << "tok-A1b2C3"
                                     << QByteArray("{\n    \"token\": \"tok-A1b2C3\"\n}\n");
    QTest::newRow("array body") << "/live/course/index" << QByteArray("[\"1\"]") << "tok-A1b2C3"
                                << QByteArray("{\n    \"token\": \"tok-A1b2C3\"\n}\n");
    // Members come out sorted by key, with the non-ASCII value kept as UTF-8.
    QTest::newRow("members in key order")
        << "/live/course/index" << QByteArray("{\"page\":\"1\",\"limit\":\"12\",\"keyword\":\"数学\"}") << "tok-A1b2C3"
        << QStringLiteral("{\n    \"keyword\": \"数学\",\n    \"limit\": \"12\",\n    \"page\": \"1\",\n"
                          "    \"token\": \"tok-A1b2C3\"\n}\n").toUtf8();
    // A token already in the body is overwritten by the user's.
    QTest::newRow("token replaced") << "/live/choose/add" << QByteArray("{\"token\":\"stale\"}") << "tok-A1b2C3"
                                    << QByteArray("{\n    \"token\": \"tok-A1b2C3\"\n}\n");
    QTest::newRow("login as built") << "/user/main/login" << login << "tok-A1b2C3" << login;
    // With a query the path is no longer the login path, so the token is put in.
    QTest::newRow("login path with query gets token")
        << "/user/main/login?x=1" << QByteArray("{}") << "tok-A1b2C3"
        << QByteArray("{\n    \"token\": \"tok-A1b2C3\"\n}\n");
}

void tst_PostDataJson::body()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, ownerBody);
    QFETCH(QString, token);
    QFETCH(QByteArray, sent);
    orvanto::test::addSecret(QStringLiteral("pw-Secret-77"));
    orvanto::test::addSecret(token);
    UserData::getInstance()->m_token = token;

    PostDataJson helper;
    helper.m_url = SettingData::getInstance().getHttpServer() + path;
    helper.m_data = ownerBody;
    helper.start();
    // start() rewrites m_data itself, so it can be compared before any reply arrives.
    QCOMPARE(helper.m_data, sent);
    QNetworkReply* reply = waitForReply(&helper);
    QVERIFY(reply);
    reply->deleteLater();

    // The demo server records requests by their path without the query.
    const QList<demo::RecordedRequest> requests = m_demo.server().requests(path.section('?', 0, 0));
    QCOMPARE(requests.size(), 1);
    const demo::RecordedRequest& r = requests.first();
    QCOMPARE(r.method, QStringLiteral("POST"));
    QCOMPARE(r.rawBody, sent);
    QCOMPARE(r.headers.value("content-type"), QStringLiteral("application/json"));
    // The length is that of the rewritten body, not of the owner's.
    QCOMPARE(r.headers.value("content-length"), QString::number(sent.size()));
    // The body as it is: Qt asks for gzip and deflate unless told otherwise.
    QCOMPARE(r.headers.value("accept-encoding"), QStringLiteral("identity"));
}

void tst_PostDataJson::serverChange()
{
    // The login request is the one of the server of the moment, not of the server the helper
    // first saw: after a change, the former server's login path is an ordinary request.
    orvanto::test::addSecret(QStringLiteral("tok-S5t6U7"));
    // This token shows in a body only where the login path is not the current server's.
    UserData::getInstance()->m_token = QStringLiteral("tok-S5t6U7");
    const QString former = m_demo.baseUrl();
    // Nothing is expected to answer on port 1; the test needs only the helper's finish signal for
    // the request sent there.
    const QString current = QStringLiteral("http://127.0.0.1:1");
    const QByteArray login = "{\"user_name\":\"s\"}";
    PostDataJson helper;
    QSignalSpy finished(&helper, &PostDataJson::postJsonFinished);
    auto post = [&](const QString& base) {
        helper.m_url = base + QStringLiteral("/user/main/login");
        helper.m_data = login;
        helper.start();
        return helper.m_data;
    };
    QCOMPARE(post(former), login);
    SettingData::getInstance().setHttpServer(current);
    // Once the server has changed, the former server's login path gets the token and sorted
    // members like any other request.
    QCOMPARE(post(former), QByteArray("{\n    \"token\": \"tok-S5t6U7\",\n    \"user_name\": \"s\"\n}\n"));
    QCOMPARE(post(current), login);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 15000);
    // All three replies are handed back for deletion.
    for (const QList<QVariant>& args : finished)
        args.at(0).value<QNetworkReply*>()->deleteLater();
}

void tst_PostDataJson::logLine()
{
    orvanto::test::addSecret(QStringLiteral("tok-Z9y8X7"));
    UserData::getInstance()->m_token = QStringLiteral("tok-Z9y8X7");
    PostDataJson helper;
    helper.m_url = m_demo.baseUrl() + "/live/course/index";
    helper.m_data = "{\"page\":\"1\"}";
    helper.start();
    const QStringList messages = orvanto::test::takeMessages();
    // The prefix that LOG_DEBUG writes: source file, then function, as tst_LogPrefix checks.
    const QString expected = QStringLiteral("src/postdatajson.cpp > PostDataJson::start > ");
    const auto line = std::find_if(messages.begin(), messages.end(),
                                   [&](const QString& m) { return m.startsWith(expected); });
    QVERIFY2(line != messages.end(), qPrintable(messages.join('\n')));
    // The body's keys are logged, not their values.
    QVERIFY(line->contains(QStringLiteral("(\"page\", \"token\")")));
    QVERIFY(line->contains('"' + helper.m_url + '"'));
    QVERIFY(!line->contains(QStringLiteral("tok-Z9y8X7")));
    QNetworkReply* reply = waitForReply(&helper);
    QVERIFY(reply);
    reply->deleteLater();
}

void tst_PostDataJson::picture_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::newRow("avatar") << m_demo.server().mediaUrl("avatar-1.png") << true;
    // Even with no URL the helper emits postJsonFinished with a reply, carrying an error, or
    // waitForReply would fail.
    QTest::newRow("empty url") << QString() << false;
    QTest::newRow("missing picture") << m_demo.server().mediaUrl("none.png") << false;
}

void tst_PostDataJson::picture()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    PostDataUrlencoded helper;
    helper.m_url = url;
    // PostDataUrlencoded sends a GET, so this body must never reach the server; the empty rawBody
    // below checks that.
    helper.m_data = "never sent";
    helper.start();
    QNetworkReply* reply = waitForReply(&helper);
    QVERIFY(reply);
    reply->deleteLater();
    QCOMPARE(reply->error() == QNetworkReply::NoError, ok);
    if (!ok)
        return;
    QVERIFY(QPixmap().loadFromData(reply->readAll()));
    // The picture's GET is the last request the demo server recorded.
    const demo::RecordedRequest r = m_demo.server().requests().last();
    QCOMPARE(r.method, QStringLiteral("GET"));
    QVERIFY(r.rawBody.isEmpty());
    QCOMPARE(r.headers.value("content-type"), QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(r.headers.value("accept-encoding"), QStringLiteral("identity"));
    // No length that promises a body the GET never sends.
    QVERIFY(r.headers.value("content-length", "0") == QLatin1String("0"));
}

void tst_PostDataJson::timeout_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("json") << false;
    QTest::newRow("picture") << true;
}

void tst_PostDataJson::timeout()
{
    QFETCH(bool, picture);
    const QString path = picture ? "/media/avatar-1.png" : "/live/course/index";
    // The stall outlasts both the 300 ms transfer timeout and waitForReply's 15 s, so a reply
    // arrives only if the timeout aborts the transfer, as OperationCanceledError.
    m_demo.server().setFault(path, { demo::Fault::Stall, 20000 });
    PostDataJson::setTransferTimeout(300);

    PostDataJson json;
    PostDataUrlencoded get;
    // Both helpers emit postJsonFinished, so one waitForReply serves either.
    QObject* helper = picture ? static_cast<QObject*>(&get) : &json;
    if (picture) {
        get.m_url = m_demo.baseUrl() + path;
        get.start();
    } else {
        json.m_url = m_demo.baseUrl() + path;
        json.start();
    }
    QNetworkReply* reply = waitForReply(helper);
    QVERIFY(reply);
    reply->deleteLater();
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
}

void tst_PostDataJson::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("success") << QByteArray("{\"code\":\"1\",\"data\":{\"a\":\"b\"}}") << true;
    QTest::newRow("code zero") << QByteArray("{\"code\":\"0\",\"data\":{}}") << false;
    // Only the string "1" counts as success; the number 1 is refused.
    QTest::newRow("code as number") << QByteArray("{\"code\":1,\"data\":{}}") << false;
    QTest::newRow("code missing") << QByteArray("{\"data\":{}}") << false;
    QTest::newRow("data a string") << QByteArray("{\"code\":\"1\",\"data\":\"x\"}") << false;
    QTest::newRow("data missing") << QByteArray("{\"code\":\"1\"}") << false;
    QTest::newRow("unparsable") << QByteArray("<html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_PostDataJson::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // Filled in advance, so a refused envelope can be seen to leave it untouched.
    QJsonObject data{ { "kept", "yes" } };
    QCOMPARE(PostDataJson::envelopeData(body, &data), ok);
    if (ok)
        QCOMPARE(data, (QJsonObject{ { "a", "b" } }));
    else
        QCOMPARE(data, (QJsonObject{ { "kept", "yes" } }));
}

void tst_PostDataJson::cut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("upToZero");
    const QByteArray success("{\"code\":\"1\",\"data\":{\"a\":\"b\"}}");
    QTest::newRow("no zero byte") << success << true << true;
    // Cut at its first zero byte, the body parses as the object alone, while the whole body fails
    // on what follows it; bodySize gives the full length either way.
    QTest::newRow("zero byte after the object") << success + QByteArray("\0<html>", 7) << false << true;
    QTest::newRow("zero byte first") << QByteArray("\0", 1) + success << false << false;
    // Cut here, the object is left unfinished and does not parse.
    QTest::newRow("zero byte inside the object") << success.left(10) + QByteArray("\0", 1) + success.mid(10) << false
                                                 << false;
}

void tst_PostDataJson::cut()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, whole);
    QFETCH(bool, upToZero);
    const PlatformReply wholeBody(body);
    QCOMPARE(wholeBody.hasSuccessData(), whole);
    QCOMPARE(wholeBody.bodySize(), body.size());
    const PlatformReply cutBody(body, PlatformReply::UpToFirstZero);
    QCOMPARE(cutBody.hasSuccessData(), upToZero);
    QCOMPARE(cutBody.bodySize(), body.size());
    if (upToZero)
        QCOMPARE(cutBody.data(), (QJsonObject{ { "a", "b" } }));
}

ORVANTO_TEST_MAIN(tst_PostDataJson)
#include "tst_postdatajson.moc"
