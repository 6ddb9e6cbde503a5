// The sign-in window against the demo platform server and a Secret Service of its own: the
// input checks, the sign-in reply cases, the remembered credentials across a restart (also
// with no key in the service, or no service), a service that does not answer, the tabs and
// the server field.

#include "loginforms.h"

#include "constants.h"
#include "livelogin.h"
#include "mediaWidget/userdata.h"
#include "platform/dataprotection.h"
#include "platform/registry.h"
#include "postdatajson.h"
#include "privatesecretservice.h"
#include "rundelaymeter.h"
#include "settingdata.h"
#include "timebounds.h"
#include "widgetsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

using loginforms::child;

namespace {

// Returns the raw registry file as UTF-8 text, or an empty string when the file cannot be opened;
// the remembered-credentials test searches this text for the password in clear and in plain
// Base64.
QString registryText()
{
    QFile file(platform::registryFilePath(REG_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Waits until the log has, since the last call, a line holding each of `texts`.
bool waitForLogLines(const QStringList& texts)
{
    // Lines pile up across polls because each takeMessages call drains the log; without keeping
    // them, a text seen in an earlier poll would be lost, and the texts could never be met when
    // they arrive in different polls.
    QStringList seen;
    // Polls up to 30 seconds and gives false if some text never shows up.
    return QTest::qWaitFor(
        [&] {
            seen += orvanto::test::takeMessages();
            for (const QString& text : texts) {
                // Matching is by substring, and one line may satisfy several texts at once.
                if (std::none_of(seen.cbegin(), seen.cend(), [&](const QString& line) { return line.contains(text); }))
                    return false;
            }
            return true;
        },
        30000);
}

// Both are fragments of log lines, matched with contains rather than whole lines.
const QString kRestoreFailed = QStringLiteral("remembered password does not unprotect");
const QString kStoreFailed = QStringLiteral("password not remembered");

} // namespace

// The service and the fixture live as long as the test object, so every test function and data row
// shares them; freshStart resets the fixture per row.
class tst_LiveLogin : public QObject
{
    Q_OBJECT

private slots:
    // The guard is installed before anything starts; either start failing ends the whole run with
    // its error text.
    void initTestCase();
    void init();
    void cleanup();

    void inputChecks_data();
    void inputChecks();
    void signInReplies_data();
    void signInReplies();
    void rememberedCredentials_data();
    void rememberedCredentials();
    void serviceDoesNotAnswer();
    void tabs();
    void forgottenPasswordOpensDialog();
    void serverField();

private:
    // Signs in with the given password and waits for the reply to be handled.
    void signIn(LiveLogin& login, const QString& user, const QString& password,
                bool remember);

    // A Secret Service run by the test itself, which serviceDoesNotAnswer pauses and resumes and
    // the "key gone" row empties.
    PrivateSecretService m_service;
    DemoPlatformFixture m_fixture;
};

// Order matters: the guard first, then the service, then the demo server, so the windows created
// later find both running.
void tst_LiveLogin::initTestCase()
{
    orvanto::test::installGuard();
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

void tst_LiveLogin::init()
{
    // Runs before every data row, so no remembered user, password or fault carries over from the
    // row before.
    loginforms::freshStart(m_fixture);
}

void tst_LiveLogin::cleanup()
{
    // Undoes what a test may have changed even when it failed: the Stall row's 500 ms timeout and
    // any key source installed for a missing Secret Service.
    PostDataJson::setTransferTimeout(30000);
    platform::setDataProtectionKeySource({});
    // Override cursors stack, so each is popped until none is left and no busy cursor leaks into
    // the next test.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// A click toggles the box, so clicking only on a mismatch leaves it at `remember` whatever it held
// before, including a box restored ticked from an earlier remembered run.
void tst_LiveLogin::signIn(LiveLogin& login, const QString& user, const QString& password,
                           bool remember)
{
    auto* box = child<QCheckBox>(login, "checkBox_savePwd");
    if (box->isChecked() != remember)
        box->click();
    child<QLineEdit>(login, "user")->setText(user);
    child<QLineEdit>(login, "password")->setText(password);
    auto* button = child<QPushButton>(login, "Login");
    button->click();
    // The Login button being enabled again is what this helper takes as the reply handled, bounded
    // at 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
}

void tst_LiveLogin::inputChecks_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("trigger"); // the object clicked or given Enter
    QTest::addColumn<QString>("message");

    // The user name is checked before the password, so with both empty the user-name message is
    // the one shown.
    QTest::newRow("click, both empty") << "" << "" << "Login" << "请输入用户名";
    QTest::newRow("Enter in password, user empty") << "" << "x" << "password" << "请输入用户名";
    QTest::newRow("Enter in user, password empty") << "someone" << "" << "user" << "请输入密码";
    QTest::newRow("click, password empty") << "someone" << "" << "Login" << "请输入密码";
}

void tst_LiveLogin::inputChecks()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, trigger);
    QFETCH(QString, message);

    LiveLogin login(nullptr);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    // Seeded with other text, so the comparison below proves that the check itself wrote the
    // message.
    child<QLabel>(login, "message")->setText(QStringLiteral("old text"));
    child<QLineEdit>(login, "user")->setText(user);
    child<QLineEdit>(login, "password")->setText(password);

    // "Login" names the button; any other trigger names a line edit in which Return is pressed.
    if (trigger == QLatin1String("Login"))
        child<QPushButton>(login, "Login")->click();
    else
        QTest::keyClick(child<QLineEdit>(login, qPrintable(trigger)), Qt::Key_Return);

    QCOMPARE(child<QLabel>(login, "message")->text(), message);
    QVERIFY(child<QPushButton>(login, "Login")->isEnabled());
    // The check must leave no busy cursor and, after 100 ms, no request on the server: it stops
    // before anything is sent.
    QVERIFY(!QApplication::overrideCursor());
    QTest::qWait(100);
    QVERIFY(m_fixture.server().requests().isEmpty());
}

void tst_LiveLogin::signInReplies_data()
{
    QTest::addColumn<demo::Fault::Kind>("fault");
    QTest::addColumn<bool>("rightPassword");
    // "-" stands for a field cleared to empty, as the test maps it before signing in.
    QTest::addColumn<QString>("server"); // empty: the demo server
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("signedIn");

    const QString netError = QStringLiteral("网络异常");
    const QString wrong = QStringLiteral("用户名或密码错误");
    // Columns in order: the server's fault, the right password or not, the server, the expected
    // message, whether loginSuccessed fires.
    QTest::newRow("success") << demo::Fault::None << true << "" << "" << true;
    QTest::newRow("wrong password") << demo::Fault::None << false << "" << wrong << false;
    QTest::newRow("malformed reply") << demo::Fault::MalformedJson << true << "" << netError << false;
    QTest::newRow("code as a number") << demo::Fault::CodeNumber << true << "" << wrong << false;
    // This row signs nobody in yet shows no message at all.
    QTest::newRow("data not an object") << demo::Fault::DataNotObject << true << "" << "" << false;
    QTest::newRow("connection dropped") << demo::Fault::DropConnection << true << "" << netError << false;
    // The test lowers the transfer timeout to 500 ms for this row, so the stalled reply ends as a
    // network error quickly.
    QTest::newRow("reply never comes") << demo::Fault::Stall << true << "" << netError << false;
    // Port 1 on the loopback address refuses the connection.
    QTest::newRow("dead server") << demo::Fault::None << true << "http://127.0.0.1:1" << netError << false;
    // Offline: the connection fails inside the call that makes it (a multicast address has no
    // TCP peer, and nothing leaves the machine).
    QTest::newRow("no route") << demo::Fault::None << true << "http://224.0.0.1:9" << netError << false;
    QTest::newRow("empty server field") << demo::Fault::None << true << "-" << netError << false;
}

void tst_LiveLogin::signInReplies()
{
    QFETCH(demo::Fault::Kind, fault);
    QFETCH(bool, rightPassword);
    QFETCH(QString, server);
    QFETCH(QString, message);
    QFETCH(bool, signedIn);

    // The demo server answers the login path with the row's fault; None leaves the reply as it is.
    const demo::Credentials student = m_fixture.server().student();
    loginforms::setFault(m_fixture, QStringLiteral("/user/main/login"), fault);
    if (fault == demo::Fault::Stall)
        PostDataJson::setTransferTimeout(500);
    // Kept to tell whether the session token changed: it must change only on success.
    const QString tokenBefore = UserData::getInstance()->m_token;

    LiveLogin login(nullptr);
    if (!server.isEmpty())
        child<QLineEdit>(login, "httpServerLineEdit")->setText(server == "-" ? QString() : server);
    QSignalSpy success(&login, &LiveLogin::loginSuccessed);
    const QString password = rightPassword ? student.password : QStringLiteral("Wrong123");
    // The box is left unticked, so no password may be written whatever the reply.
    signIn(login, student.userName, password, false);

    QCOMPARE(child<QLabel>(login, "message")->text(), message);
    QCOMPARE(success.count(), signedIn ? 1 : 0);
    // After every reply, good or bad, all four inputs are usable again.
    for (const char* name : {"user", "password", "forgetPassWd", "Login"})
        QVERIFY2(child<QWidget>(login, name)->isEnabled(), name);
    QVERIFY(!QApplication::overrideCursor());

    QSettings reg = platform::registry(REG_PATH);
    // The user name is written to the registry only on success; otherwise the entry stays empty.
    QCOMPARE(reg.value(REG_USER).toString(), signedIn ? student.userName : QString());
    QVERIFY(!reg.contains(REG_PASSWD)); // the box was not checked
    UserData* session = UserData::getInstance();
    if (signedIn) {
        QCOMPARE(session->m_userName, student.userName);
        QCOMPARE(session->m_userRealname, student.realName);
        QVERIFY(!session->m_token.isEmpty());
        QVERIFY(session->m_token != tokenBefore);
    } else {
        QCOMPARE(session->m_token, tokenBefore);
    }

    // Only rows using the demo server can see the request; the others point elsewhere.
    if (server.isEmpty()) {
        const auto sent = m_fixture.server().requests(QStringLiteral("/user/main/login"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QStringLiteral("POST"));
        const QJsonObject expected{{QStringLiteral("user_name"), student.userName},
                                   {QStringLiteral("user_password"), password}};
        // The body is compared whole: exactly the two fields, so any extra key such as a token
        // fails it.
        QCOMPARE(sent.first().body, expected); // no token
    }
}

void tst_LiveLogin::rememberedCredentials_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("secondSignInUnchecked");
    // "sign-in" and "restart" swap the key source for one that reports the service unavailable;
    // "key gone" empties the running service instead.
    QTest::addColumn<QString>("noKeyAt");      // "sign-in" or "restart": no Secret Service then;
                                               // "key gone": the service holds no key at restart
    QTest::addColumn<QString>("storedPasswd"); // replaces passwd before the restart; "" keeps it
    QTest::addColumn<bool>("passwdStored");
    QTest::addColumn<bool>("userRestored");
    QTest::addColumn<bool>("passwordRestored");

    // Columns after the inputs: REG_PASSWD present after the first window, then user and password
    // found in the second window.
    QTest::newRow("remembered") << true << false << "" << "" << true << true << true;
    QTest::newRow("box unchecked") << false << false << "" << "" << false << false << false;
    // Signing in again with the box cleared removes the stored password, so nothing is restored.
    QTest::newRow("unchecked at the next sign-in") << true << true << "" << "" << false << false << false;
    QTest::newRow("tampered blob") << true << false << "" << "flip" << true << true << false;
    QTest::newRow("plain text") << true << false << "" << "plain" << true << true << false;
    QTest::newRow("not Base64") << true << false << "" << "*** not base64 ***" << true << true << false;
    // Nothing can be protected, so no password is stored, yet the user name is still kept.
    QTest::newRow("no Secret Service at sign-in") << true << false << "sign-in" << "" << false << true << false;
    QTest::newRow("no Secret Service at restart") << true << false << "restart" << "" << true << true << false;
    QTest::newRow("no key at restart") << true << false << "key gone" << "" << true << true << false;
}

void tst_LiveLogin::rememberedCredentials()
{
    QFETCH(bool, remember);
    QFETCH(bool, secondSignInUnchecked);
    QFETCH(QString, noKeyAt);
    QFETCH(QString, storedPasswd);
    QFETCH(bool, passwdStored);
    QFETCH(bool, userRestored);
    QFETCH(bool, passwordRestored);

    // Ignores its argument and always reports the service unavailable; installed only around the
    // window step it is meant to affect.
    const auto noKey = [](bool) {
        platform::DataProtectionKey key;
        key.failure = platform::ProtectionFailure::Unavailable;
        key.error = QStringLiteral("no Secret Service");
        return key;
    };
    const demo::Credentials student = m_fixture.server().student();
    {
        if (noKeyAt == QLatin1String("sign-in"))
            platform::setDataProtectionKeySource(noKey);
        // Scoped so the first window is destroyed before the "restart" creates the second.
        LiveLogin first(nullptr);
        QSignalSpy success(&first, &LiveLogin::loginSuccessed);
        signIn(first, student.userName, student.password, remember);
        QCOMPARE(success.count(), 1);
        // Without a Secret Service the user is told, under the cleared box.
        const bool notKept = noKeyAt == QLatin1String("sign-in");
        auto* notice = child<QLabel>(first, "savePwdMessage");
        // The sign-in is done; the store answers after it: the password written, or the notice.
        if (remember)
            QTRY_VERIFY_WITH_TIMEOUT(platform::registry(REG_PATH).contains(REG_PASSWD) || notice->isVisibleTo(&first),
                                     30000);
        QCOMPARE(notice->isVisibleTo(&first), notKept);
        if (notKept)
            QVERIFY(!child<QCheckBox>(first, "checkBox_savePwd")->isChecked());
        // Signs in once more with the box cleared in the same window, which must leave no password
        // stored.
        if (secondSignInUnchecked) {
            signIn(first, student.userName, student.password, false);
            QCOMPARE(success.count(), 2);
        }
        // Reset before the scope ends, so the checks and the restart below use the real service
        // unless a row says otherwise.
        platform::setDataProtectionKeySource({});
    }

    const QString ini = registryText();
    // The file must hold neither the password nor its plain Base64, so what is stored is not a
    // mere encoding of it.
    QVERIFY(!ini.contains(student.password));
    QVERIFY(!ini.contains(QString::fromLatin1(student.password.toUtf8().toBase64())));
    {
        QSettings reg = platform::registry(REG_PATH);
        QCOMPARE(reg.contains(REG_PASSWD), passwdStored);
        QCOMPARE(reg.value(REG_USER).toString(), student.userName);
        // Decodes the blob, flips the lowest bit of its middle byte and stores it again; with a
        // 40-byte blob, byte 20 changes, and the size check keeps the middle inside real data.
        if (storedPasswd == QLatin1String("flip")) {
            QByteArray blob = QByteArray::fromBase64(reg.value(REG_PASSWD).toString().toLatin1());
            QVERIFY(blob.size() > 20);
            blob[blob.size() / 2] = char(blob[blob.size() / 2] ^ 0x01);
            reg.setValue(REG_PASSWD, QString::fromLatin1(blob.toBase64()));
        } else if (storedPasswd == QLatin1String("plain")) {
            reg.setValue(REG_PASSWD, student.password);
        } else if (!storedPasswd.isEmpty()) {
            reg.setValue(REG_PASSWD, storedPasswd);
        }
    }

    // "key gone" empties the service's keys, so restoring finds nothing to open the blob with.
    if (noKeyAt == QLatin1String("key gone"))
        QVERIFY(m_service.clearKeys());
    if (noKeyAt == QLatin1String("restart"))
        platform::setDataProtectionKeySource(noKey);
    LiveLogin second(nullptr);
    platform::setDataProtectionKeySource({});
    // Drains the log, so the wait below sees only lines from the second window.
    orvanto::test::takeMessages();
    auto* password = child<QLineEdit>(second, "password");
    // The user name is there at once; the password once the service has answered.
    QCOMPARE(child<QLineEdit>(second, "user")->text(), userRestored ? student.userName : QString());
    if (passwordRestored)
        QTRY_COMPARE_WITH_TIMEOUT(password->text(), student.password, 30000);
    else if (passwdStored && userRestored && (storedPasswd.isEmpty() || storedPasswd == QLatin1String("flip")))
        QVERIFY(waitForLogLines({kRestoreFailed}));
    QCOMPARE(password->text(), passwordRestored ? student.password : QString());
    // A password that cannot be opened for want of a Secret Service clears the box, with a
    // line; with no key in the service there is just nothing to restore.
    const bool notOpened = noKeyAt == QLatin1String("restart");
    // The box is ticked whenever the user name came back, except when the service was missing at
    // restart, where it is cleared and the notice shown.
    QCOMPARE(child<QCheckBox>(second, "checkBox_savePwd")->isChecked(), userRestored && !notOpened);
    QCOMPARE(child<QLabel>(second, "savePwdMessage")->isVisibleTo(&second), notOpened);

    // Typing the password again must store a new blob, seen as REG_PASSWD changing, which a third
    // window then restores.
    if (userRestored && !passwordRestored) {
        // The user types the password again; it is stored anew and restored next time.
        QSignalSpy success(&second, &LiveLogin::loginSuccessed);
        const QString before = platform::registry(REG_PATH).value(REG_PASSWD).toString();
        signIn(second, student.userName, student.password, true);
        QCOMPARE(success.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(platform::registry(REG_PATH).value(REG_PASSWD).toString() != before, 30000);
        LiveLogin third(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(third, "password")->text(), student.password, 30000);
    }
}

// With a password stored, the service stops answering; neither showing the window nor signing in
// may wait for it, and both store and restore give up with one notice.
void tst_LiveLogin::serviceDoesNotAnswer()
{
    const demo::Credentials student = m_fixture.server().student();
    {
        LiveLogin first(nullptr);
        signIn(first, student.userName, student.password, true);
        QTRY_VERIFY_WITH_TIMEOUT(platform::registry(REG_PATH).contains(REG_PASSWD), 30000);
    }
    // Kept to show later that a failed store leaves the earlier blob untouched.
    const QString kept = platform::registry(REG_PATH).value(REG_PASSWD).toString();

    m_service.pause();
    orvanto::test::takeMessages();
    // each span with what the process waited for a CPU inside it
    RunDelayMeter shownCpu, signInCpu;
    shownCpu.start();
    QElapsedTimer clock;
    clock.start();
    LiveLogin second(nullptr);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    const qint64 shownMs = clock.elapsed();
    shownCpu.stop();
    QCOMPARE(child<QLineEdit>(second, "user")->text(), student.userName);
    // Empty because the restore is still waiting for the paused service.
    QCOMPARE(child<QLineEdit>(second, "password")->text(), QString());

    // Signing in, the box still ticked, does not wait for the service either.
    QSignalSpy success(&second, &LiveLogin::loginSuccessed);
    signInCpu.start();
    clock.restart();
    // The box stays ticked, so this sign-in also tries to store the password against the paused
    // service.
    signIn(second, student.userName, student.password, true);
    const qint64 signInMs = clock.elapsed();
    signInCpu.stop();
    QCOMPARE(success.count(), 1);

    // Both calls give up at the bound; the window says so, once, in its line.
    QVERIFY(waitForLogLines({kRestoreFailed, kStoreFailed}));
    // Both the restore and the store fail, yet only one notice label may exist.
    const auto notices = second.findChildren<QLabel*>(QStringLiteral("savePwdMessage"));
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices.first()->isVisibleTo(&second));
    QCOMPARE(notices.first()->text(), QStringLiteral("系统密钥服务不可用，无法记住密码"));
    QVERIFY(!child<QCheckBox>(second, "checkBox_savePwd")->isChecked());
    QCOMPARE(child<QLineEdit>(second, "password")->text(), student.password); // as typed
    // The password kept earlier stays, and opens once the service is back.
    QCOMPARE(platform::registry(REG_PATH).value(REG_PASSWD).toString(), kept);
    m_service.resume();
    {
        // Sets the save flag so the third window tries the restore again, now with the service
        // answering.
        platform::registry(REG_PATH).setValue(REG_IS_SAVE_PWD, 1);
        LiveLogin third(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(third, "password")->text(), student.password, 30000);
    }

    // Over a bound, only as much as the process waited for a CPU is the machine's.
    TimeBounds bounds;
    // Bounds of 3000 ms for showing the window and 5000 ms for signing in, each given its span's
    // worst CPU wait.
    bounds.time(QStringLiteral("window shown in"), shownMs, 3000, shownCpu.worstThreadMs());
    bounds.time(QStringLiteral("signed in in"), signInMs, 5000, signInCpu.worstThreadMs());
    TIME_BOUNDS_VERIFY(bounds, QStringLiteral("shown: %1; signed in: %2").arg(shownCpu.summary(), signInCpu.summary()));
}

void tst_LiveLogin::tabs()
{
    LiveLogin login(nullptr);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QCOMPARE(login.windowTitle(), APP_TITLE);
    // The stack starts on the sign-in page at index 0; the settings tab is index 3.
    QCOMPARE(login.size(), QSize(1000, 640));

    auto* stack = child<QStackedWidget>(login, "stackedWidget");
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(child<QPushButton>(login, "loginWidget")->isVisible());
    QVERIFY(child<QPushButton>(login, "settingWidget")->isVisible());
    for (const char* hidden : {"regWidget", "downWidget", "forgetPassWd"})
        QVERIFY2(!child<QPushButton>(login, hidden)->isVisible(), hidden);

    // Text typed before switching tabs must survive the round trip.
    child<QLineEdit>(login, "user")->setText(QStringLiteral("kept"));
    QTest::mouseClick(child<QPushButton>(login, "settingWidget"), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 3);
    QTest::mouseClick(child<QPushButton>(login, "loginWidget"), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(login, "user")->text(), QStringLiteral("kept"));
}

void tst_LiveLogin::forgottenPasswordOpensDialog()
{
    LiveLogin login(nullptr);
    // Arranged before the call, so the modal dialog is closed as soon as it shows and the call can
    // return.
    orvanto::test::closeNextModal(false);
    // The button is hidden; its slot is reached directly. It returns when the dialog closes.
    QVERIFY(QMetaObject::invokeMethod(&login, "on_forgetPassWd_clicked"));
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("忘记密码"));
    // No modal dialog may be left open afterwards.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_LiveLogin::serverField()
{
    const demo::Credentials student = m_fixture.server().student();
    const QString other = QStringLiteral("http://127.0.0.1:1");
    {
        LiveLogin login(nullptr);
        auto* field = child<QLineEdit>(login, "httpServerLineEdit");
        // The field starts with the fixture's address, which freshStart arranges.
        QCOMPARE(field->text(), m_fixture.baseUrl());
        // Written back at every start, also when it came from the built-in default.
        QCOMPARE(platform::registry(REG_PATH).value(QStringLiteral("HttpServer")).toString(),
                 m_fixture.baseUrl());

        // Editing the field updates the settings and the registry at once, with no sign-in needed.
        field->setText(other);
        QCOMPARE(SettingData::getInstance().getHttpServer(), other);
        QCOMPARE(platform::registry(REG_PATH).value(QStringLiteral("HttpServer")).toString(),
                 other);
        signIn(login, student.userName, student.password, false);
        QCOMPARE(child<QLabel>(login, "message")->text(), QStringLiteral("网络异常"));
        // Signing in went to the dead address, so the demo server received nothing.
        QVERIFY(m_fixture.server().requests().isEmpty());
    }
    // Reloads the settings from the registry, so the next window shows what was stored.
    SettingData::getInstance().loadSetting();
    LiveLogin next(nullptr);
    QCOMPARE(child<QLineEdit>(next, "httpServerLineEdit")->text(), other);

    // A slash typed after the address does not double the paths' own.
    child<QLineEdit>(next, "httpServerLineEdit")->setText(m_fixture.baseUrl() + QStringLiteral("//"));
    QSignalSpy success(&next, &LiveLogin::loginSuccessed);
    signIn(next, student.userName, student.password, false);
    QCOMPARE(success.count(), 1);
    // Exactly one request reaches the login path, proving the trailing slashes were dropped.
    QCOMPARE(m_fixture.server().requests(QStringLiteral("/user/main/login")).size(), 1);
}

ORVANTO_TEST_MAIN(tst_LiveLogin)
#include "tst_livelogin.moc"
