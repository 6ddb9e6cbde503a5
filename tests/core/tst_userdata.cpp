/*
 * Tests UserData against a demo platform that is started once for the whole case: the role flag
 * set from the role ids of one or more logins, the members a login object fills and what
 * setJsonObject logs about them, and the avatar that setUserImg fetches and decodes into a pixmap.
 * Each test builds its own UserData from JSON objects with the keys the client reads. The avatar
 * URLs come from the fixture's server, so initTestCase must succeed before any test runs.
 */
#include "constants.h"
#include "demoplatformfixture.h"
#include "mediaWidget/userdata.h"
#include "picture/picturedecoder.h"
#include "postdataurlencoded.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSignalSpy>

class tst_UserData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roleFlag_data();
    void roleFlag();
    void members();
    void avatar_data();
    void avatar();

private:
    // Started once in initTestCase and shared by every test; its server supplies the media URLs
    // the avatars are fetched from.
    DemoPlatformFixture m_demo;
};

void tst_UserData::initTestCase()
{
    orvanto::test::installGuard();
    // A failure here stops the whole case, since every test needs the server's URLs.
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
}

void tst_UserData::roleFlag_data()
{
    QTest::addColumn<QStringList>("logins"); // role ids of successive logins
    QTest::addColumn<bool>("flag");
    QTest::newRow("20") << QStringList{ "20" } << false;
    QTest::newRow("22") << QStringList{ "22" } << false;
    QTest::newRow("21") << QStringList{ "21" } << true;
    // A null role id leaves the role key out of the object, and a login with no role id is
    // expected to set the flag.
    QTest::newRow("missing") << QStringList{ QString() } << true;
    // Once a login with role 21 has set the flag, a later login with role 20 does not clear it.
    QTest::newRow("21 then 20 keeps it") << QStringList{ "21", "20" } << true;
}

void tst_UserData::roleFlag()
{
    QFETCH(QStringList, logins);
    QFETCH(bool, flag);
    UserData user;
    for (const QString& role : logins) {
        // Every login object carries an avatar key, so only the role id differs between rows.
        QJsonObject data{ { KEY_USER_AVATAR, m_demo.server().mediaUrl("none.png") } };
        if (!role.isNull())
            data.insert(KEY_USER_ROLE_ID, role);
        user.setJsonObject(data);
    }
    // Only the state after the last login is checked, so the order of the list decides the
    // expectation.
    QCOMPARE(user.m_roleFlag, flag);
}

void tst_UserData::members()
{
    const QString token = QStringLiteral("tok-Q7w8e9r0");
    // Registered with the test support as a secret; draining the messages first leaves only those
    // of the setJsonObject call below for the checks.
    orvanto::test::addSecret(token);
    orvanto::test::takeMessages();
    UserData user;
    // The unknown key extra sits beside the known ones and must not disturb any of them.
    user.setJsonObject({ { KEY_USER_AVATAR, m_demo.server().mediaUrl("avatar-1.png") },
                         { KEY_USER_PHONE, "13800000000" }, { KEY_SM_NAME, "一中" },
                         { KEY_CM_NAME, "一班" }, { KEY_USER_ROLE_ID, "20" }, { KEY_USER_ID, "7" },
                         { KEY_USER_NAME, "stu" }, { KEY_USER_REALNAME, "张三" }, { KEY_TOKEN, token },
                         { "extra", 5 } });
    QCOMPARE(user.m_token, token);
    QCOMPARE(user.m_userId, QStringLiteral("7"));
    QCOMPARE(user.m_userName, QStringLiteral("stu"));
    QCOMPARE(user.m_userRealname, QStringLiteral("张三"));
    QCOMPARE(user.m_userPhone, QStringLiteral("13800000000"));
    QCOMPARE(user.m_smName, QStringLiteral("一中"));
    QCOMPARE(user.m_cmName, QStringLiteral("一班"));
    QCOMPARE(user.m_userRoleId, QStringLiteral("20"));
    QCOMPARE(user.m_userImg, m_demo.server().mediaUrl("avatar-1.png"));

    // The token never reaches the output; its length does.
    const QStringList messages = orvanto::test::takeMessages();
    // Two messages name the method; the last one ends with the token's length, 12 for this token.
    QVERIFY(messages.filter(QStringLiteral("UserData::setJsonObject")).size() == 2);
    QVERIFY(messages.last().endsWith(QStringLiteral(" 12")));
    // Nor does personal data: the members are named, their values left out.
    const QString logged = messages.join(QLatin1Char('\n'));
    for (const char* value : {"13800000000", "一中", "一班", "张三"})
        QVERIFY2(!logged.contains(QString::fromUtf8(value)), value);
    QVERIFY(logged.contains(KEY_USER_PHONE));

    // A second login with fewer members overwrites every one of them.
    user.setJsonObject({ { KEY_USER_NAME, "tea" }, { KEY_USER_ID, 8 } });
    QCOMPARE(user.m_userName, QStringLiteral("tea"));
    // The id is sent as a JSON number this time and comes back empty, so a member of the wrong
    // JSON type counts as absent.
    QCOMPARE(user.m_userId, QString());
    QCOMPARE(user.m_token, QString());
}

void tst_UserData::avatar_data()
{
    QTest::addColumn<QString>("second"); // URL of a second avatar request
    // An empty second URL ends the row after the first avatar.
    QTest::newRow("picture") << QString();
    QTest::newRow("then not a picture") << "/chat/room/chat?room_id=1&token=";
    QTest::newRow("then missing") << "/media/none.png";
}

void tst_UserData::avatar()
{
    QFETCH(QString, second);
    UserData user;
    QSignalSpy announced(&user, &UserData::avatarChanged);
    user.setUserImg(m_demo.server().mediaUrl("avatar-1.png"));
    // The avatar arrives asynchronously, so the signal is awaited, for up to 15 s, before the
    // pixmap is read.
    QVERIFY(announced.wait(15000));
    QVERIFY(!user.m_userPixmap->isNull());
    QCOMPARE(announced.at(0).at(0).value<QPixmap>().size(), user.m_userPixmap->size());
    if (second.isEmpty())
        return;

    // A reply that is no picture keeps the one that arrived, and is not announced.
    const QImage before = user.m_userPixmap->toImage();
    // Spied before the second request starts, so its finish cannot be missed.
    QSignalSpy finished(user.m_avatarRequest, &PostDataUrlencoded::postJsonFinished);
    user.setUserImg(m_demo.baseUrl() + second);
    QVERIFY(finished.wait(15000));
    // The reply has arrived, but its decoding may still be running; the checks wait until the
    // decoder is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!user.m_avatarDecoder->isBusy(), 15000);
    // Still only the first announcement, and the stored picture is unchanged pixel for pixel.
    QCOMPARE(announced.size(), 1);
    QCOMPARE(user.m_userPixmap->toImage(), before);
}

ORVANTO_TEST_MAIN(tst_UserData)
#include "tst_userdata.moc"
