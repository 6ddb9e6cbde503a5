// The sign-in window's registration and app-download pages (their tabs are hidden, so the
// tests reach them directly): the checks, the SMS-code countdown, the registration against
// the demo platform server, and the store buttons.

#include "loginforms.h"

#include "constants.h"
#include "livelogin.h"
#include "mediaWidget/userdata.h"
#include "platform/registry.h"
#include "settingdata.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

using loginforms::child;

namespace {

// The five registration inputs in the order fill writes them: user name, phone, password,
// confirmation and SMS code. A whole set travels as one data-driven column, so each row can break
// exactly one field of an otherwise valid set.
struct RegFields
{
    QString user, phone, password, confirm, code;
};

} // namespace

// Registers RegFields with the meta-type system, which QTest::addColumn<RegFields> and QFETCH
// need; the macro has to stand at global scope, outside the anonymous namespace that holds the
// struct.
Q_DECLARE_METATYPE(RegFields)

namespace {

// Writes each field by object name with setText rather than simulated typing, so the row's strings
// arrive exactly as given; an empty member empties its edit.
void fill(LiveLogin& login, const RegFields& f)
{
    child<QLineEdit>(login, "regUser")->setText(f.user);
    child<QLineEdit>(login, "regPhone")->setText(f.phone);
    child<QLineEdit>(login, "regPassWd")->setText(f.password);
    child<QLineEdit>(login, "reg2PassWd")->setText(f.confirm);
    child<QLineEdit>(login, "regAuthCode")->setText(f.code);
}

} // namespace

// Each slot builds its own parentless LiveLogin on the stack, destroyed when the slot returns. The
// one shared piece is the demo platform fixture, started once and passed to loginforms::freshStart
// before every row.
class tst_Registration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void inputRules_data();
    void inputRules();
    void checks_data();
    void checks();
    void countdown();
    void registration_data();
    void registration();
    void laterCodeReply_data();
    void laterCodeReply();
    void registrationTabClearsFields();
    void storeButtons_data();
    void storeButtons();

private:
    // The demo platform server that the login window talks to; every network assertion reads its
    // request log, so checks relies on each row starting with that log empty.
    DemoPlatformFixture m_fixture;
};

// A failed start aborts the whole test case and reports the fixture's own error text.
void tst_Registration::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

void tst_Registration::init()
{
    loginforms::freshStart(m_fixture);
}

// Each row types a string key by key into one edit and gives what the edit must keep. For example,
// typing 138a0-0 1 into the phone field keeps only its digits, 138001, and 13 typed digits are cut
// to the first 11.
void tst_Registration::inputRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("phone: digits only") << "regPhone" << "138a0-0 1" << "138001";
    QTest::newRow("phone: at most 11") << "regPhone" << "1380000000123" << "13800000001";
    QTest::newRow("password: letters and digits") << "regPassWd" << "Ab1!_c" << "Ab1c";
    QTest::newRow("password: at most 16") << "regPassWd" << "abcdefghij1234567" << "abcdefghij123456";
    QTest::newRow("confirmation: at most 16") << "reg2PassWd" << "abcdefghij1234567" << "abcdefghij123456";
    QTest::newRow("code: at most 6, no blanks") << "regAuthCode" << "12 34567" << "123456";
    QTest::newRow("user name: at most 30") << "regUser" << QString(35, QLatin1Char('n'))
                                           << QString(30, QLatin1Char('n'));
}

void tst_Registration::inputRules()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    // keyClicks sends real key events, so the field's limits act as they would on a user's typing.
    LiveLogin login(nullptr);
    auto* edit = child<QLineEdit>(login, qPrintable(field));
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), kept);
}

// Each row starts from a valid set and spoils one field, so only the expected message can come
// out. The 7-character row also gives a different confirmation, showing that the length check
// fires before the two passwords are compared.
void tst_Registration::checks_data()
{
    QTest::addColumn<QString>("button"); // pushButton (code) or btnReg
    QTest::addColumn<RegFields>("fields");
    QTest::addColumn<QString>("message");

    const RegFields good{"newuser", "13900000001", "abcd1234", "abcd1234", "123456"};
    RegFields f;

    // The code button with every field empty: the phone check is the first to fail.
    QTest::newRow("code: phone empty") << "pushButton" << RegFields{} << "请输入手机号";
    f = good; f.phone = "1390000000";
    QTest::newRow("code: 10 digits") << "pushButton" << f << "手机号输入不正确";
    f = good; f.user.clear();
    QTest::newRow("register: no user name") << "btnReg" << f << "请输入账号";
    f = good; f.phone.clear();
    QTest::newRow("register: phone empty") << "btnReg" << f << "请输入手机号";
    f = good; f.phone = "1390000000";
    QTest::newRow("register: 10 digits") << "btnReg" << f << "手机号输入不正确";
    f = good; f.password = "abc1234"; f.confirm = "different";
    QTest::newRow("register: 7 characters, before the comparison") << "btnReg" << f << "密码最少为8个字符";
    f = good; f.confirm = "abcd12345";
    QTest::newRow("register: passwords differ") << "btnReg" << f << "两次输入密码不同";
    f = good; f.code.clear();
    QTest::newRow("register: code empty") << "btnReg" << f << "请输入验证码";
}

void tst_Registration::checks()
{
    QFETCH(QString, button);
    QFETCH(RegFields, fields);
    QFETCH(QString, message);

    LiveLogin login(nullptr);
    fill(login, fields);
    // Seeding the label with other text proves that the click wrote the message, rather than the
    // label already holding it.
    child<QLabel>(login, "messageLabel")->setText(QStringLiteral("old text"));
    auto* pressed = child<QPushButton>(login, qPrintable(button));
    pressed->click();

    QCOMPARE(child<QLabel>(login, "messageLabel")->text(), message);
    // A refused input must leave the code button enabled, meaning no countdown started.
    QVERIFY(child<QPushButton>(login, "pushButton")->isEnabled());
    // The 100 ms pause gives a request sent in error time to reach the server before the log is
    // checked for emptiness.
    QTest::qWait(100);
    QVERIFY(m_fixture.server().requests().isEmpty());
}

void tst_Registration::countdown()
{
    LiveLogin login(nullptr);
    auto* codeButton = child<QPushButton>(login, "pushButton");
    // findChild returns the window's QTimer, which drives the countdown; the test later calls its
    // slot by hand instead of waiting a minute.
    auto* timer = login.findChild<QTimer*>();
    QVERIFY(timer);
    const QString phone = QStringLiteral("13900000002");
    child<QLineEdit>(login, "regPhone")->setText(phone);

    codeButton->click();
    QVERIFY(!codeButton->isEnabled());
    QCOMPARE(codeButton->text(), QStringLiteral("重新发送:60S"));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);

    // The send goes out asynchronously, with up to 10 s to reach the server; its body must hold
    // the phone under sms_main and an empty token.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.server().requests(QStringLiteral("/sms/main/send")).size(),
                              1, 10000);
    const QJsonObject body = m_fixture.server().requests(QStringLiteral("/sms/main/send")).first().body;
    const QJsonObject expected{{QStringLiteral("sms_main"),
                                QJsonObject{{QStringLiteral("sms_phone"), phone}}},
                               {QStringLiteral("token"), QString()}};
    QCOMPARE(body, expected);

    // Counting down from 60, 51 calls of onOutTimer leave 9 seconds; eight more leave 1, with the
    // button still disabled.
    for (int i = 0; i < 51; ++i)
        QVERIFY(QMetaObject::invokeMethod(&login, "onOutTimer"));
    QCOMPARE(codeButton->text(), QStringLiteral("重新发送:9S"));
    for (int i = 0; i < 8; ++i)
        QVERIFY(QMetaObject::invokeMethod(&login, "onOutTimer"));
    QCOMPARE(codeButton->text(), QStringLiteral("重新发送:1S"));
    QVERIFY(!codeButton->isEnabled());

    // The 60th call ends the countdown: the button is enabled again with its idle text and the
    // timer is stopped.
    QVERIFY(QMetaObject::invokeMethod(&login, "onOutTimer"));
    QVERIFY(codeButton->isEnabled());
    QCOMPARE(codeButton->text(), QStringLiteral("发送验证码"));
    QVERIFY(!timer->isActive());

    // A new click starts again at 60.
    codeButton->click();
    QCOMPARE(codeButton->text(), QStringLiteral("重新发送:60S"));
}

// askCode says whether the code button is pressed first, fault is injected on /user/main/add, an
// empty message means the label must stay empty, and canSignIn says whether a later sign-in with
// the same name and password emits loginSuccessed.
void tst_Registration::registration_data()
{
    QTest::addColumn<bool>("askCode");
    QTest::addColumn<demo::Fault::Kind>("fault"); // on the registration request
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("canSignIn");

    QTest::newRow("registered") << true << demo::Fault::None << "注册成功" << true;
    QTest::newRow("no code asked for") << false << demo::Fault::None << "" << false;
    QTest::newRow("data not an object") << true << demo::Fault::DataNotObject << "" << true;
    QTest::newRow("malformed reply") << true << demo::Fault::MalformedJson << "" << true;
    QTest::newRow("code 0") << true << demo::Fault::CodeZero << "" << true;
}

void tst_Registration::registration()
{
    QFETCH(bool, askCode);
    QFETCH(demo::Fault::Kind, fault);
    QFETCH(QString, message);
    QFETCH(bool, canSignIn);

    // A counter kept across rows makes each row's name, phone and password distinct; row 1 uses
    // phone 13900000101 and password Passw0rd1.
    static int serial = 0;
    ++serial;
    const RegFields account{QStringLiteral("newuser%1").arg(serial),
                            QStringLiteral("1390000010%1").arg(serial),
                            QStringLiteral("Passw0rd%1").arg(serial),
                            QStringLiteral("Passw0rd%1").arg(serial), QString()};
    orvanto::test::addSecret(account.password);
    // The fault is set before the window exists, so it already applies to the one registration
    // request.
    loginforms::setFault(m_fixture, QStringLiteral("/user/main/add"), fault);

    LiveLogin login(nullptr);
    fill(login, account);
    // The real code is read from the server only after the log line confirms that the send
    // succeeded. Without a request, 123456 is a code the server never sent.
    if (askCode) {
        child<QPushButton>(login, "pushButton")->click();
        QVERIFY(loginforms::waitForLogLine(QStringLiteral("send auth code success")));
        child<QLineEdit>(login, "regAuthCode")->setText(m_fixture.server().lastSmsCode(account.phone));
    } else {
        child<QLineEdit>(login, "regAuthCode")->setText(QStringLiteral("123456"));
    }
    child<QPushButton>(login, "btnReg")->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.server().requests(QStringLiteral("/user/main/add")).size(),
                              1, 10000);
    const QJsonObject sent = m_fixture.server().requests(QStringLiteral("/user/main/add")).first().body;
    // The request must carry the token held by UserData and the account under user_main; sms_id is
    // empty exactly when no code was asked for.
    QCOMPARE(sent.value(QLatin1String("token")).toString(), UserData::getInstance()->m_token);
    const QJsonObject userMain{{QStringLiteral("user_name"), account.user},
                               {QStringLiteral("user_phone"), account.phone},
                               {QStringLiteral("user_password"), account.password}};
    QCOMPARE(sent.value(QLatin1String("user_main")).toObject(), userMain);
    const QJsonObject smsMain = sent.value(QLatin1String("sms_main")).toObject();
    QCOMPARE(smsMain.value(QLatin1String("sms_id")).toString().isEmpty(), !askCode);

    auto* label = child<QLabel>(login, "messageLabel");
    // With an empty expected message the QTRY below would pass at once, so a 300 ms pause first
    // gives a wrongly written message time to appear.
    if (message.isEmpty())
        QTest::qWait(300);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), message, 10000);
    // The page keeps its fields and stays on screen.
    QCOMPARE(child<QLineEdit>(login, "regUser")->text(), account.user);

    // The new account signs in on the sign-in tab.
    QSignalSpy success(&login, &LiveLogin::loginSuccessed);
    child<QPushButton>(login, "loginWidget")->click();
    child<QLineEdit>(login, "user")->setText(account.user);
    child<QLineEdit>(login, "password")->setText(account.password);
    child<QPushButton>(login, "Login")->click();
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(login, "Login")->isEnabled(), 10000);
    QCOMPARE(success.count(), canSignIn ? 1 : 0);
}

// A second code request: a successful reply brings a new id (also one without "data", which
// is still a success); any other reply keeps the id of the first, whose code then registers.
void tst_Registration::laterCodeReply_data()
{
    // successLogged says whether the success log line must follow the second reply; newIdUsed says
    // whether the code to enter is the second one or the first.
    QTest::addColumn<demo::Fault::Kind>("fault"); // on the second code request
    QTest::addColumn<bool>("successLogged");
    QTest::addColumn<bool>("newIdUsed");

    QTest::newRow("new id") << demo::Fault::None << true << true;
    QTest::newRow("success without data") << demo::Fault::DataNotObject << true << false;
    QTest::newRow("code 0") << demo::Fault::CodeZero << false << false;
    QTest::newRow("malformed reply") << demo::Fault::MalformedJson << false << false;
}

void tst_Registration::laterCodeReply()
{
    QFETCH(demo::Fault::Kind, fault);
    QFETCH(bool, successLogged);
    QFETCH(bool, newIdUsed);

    // The same per-row counter pattern as in registration; phones run from 13700000101.
    static int serial = 0;
    ++serial;
    const QString password = QStringLiteral("Later0pass%1").arg(serial);
    orvanto::test::addSecret(password);
    const RegFields account{QStringLiteral("lateruser%1").arg(serial),
                            QStringLiteral("1370000010%1").arg(serial), password, password,
                            QString()};
    const QString smsPath = QStringLiteral("/sms/main/send");

    LiveLogin login(nullptr);
    fill(login, account);
    child<QPushButton>(login, "pushButton")->click();
    QVERIFY(loginforms::waitForLogLine(QStringLiteral("send auth code success")));
    // The first code is read before the second request can replace the server's last code for this
    // phone.
    const QString firstCode = m_fixture.server().lastSmsCode(account.phone);

    // The countdown holds the button for a minute; its slot is reached directly.
    loginforms::setFault(m_fixture, smsPath, fault);
    QVERIFY(QMetaObject::invokeMethod(&login, "on_pushButton_clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.server().requests(smsPath).size(), 2, 10000);
    // When no success is expected, 500 ms is enough to show that the line stays absent; the
    // comparison covers its presence and its absence alike.
    QCOMPARE(loginforms::waitForLogLine(QStringLiteral("send auth code success"),
                                        successLogged ? 10000 : 500),
             successLogged);

    // The code entered belongs to the id that the window should now hold, so a successful
    // registration proves the id was replaced or kept as the row expects.
    child<QLineEdit>(login, "regAuthCode")
        ->setText(newIdUsed ? m_fixture.server().lastSmsCode(account.phone) : firstCode);
    child<QPushButton>(login, "btnReg")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(login, "messageLabel")->text(),
                              QStringLiteral("注册成功"), 10000);
}

// A countdown is started, then the registration tab is clicked twice. Each click must show page 1
// and empty all five edits, while leaving the message, the disabled code button and the running
// timer untouched.
void tst_Registration::registrationTabClearsFields()
{
    LiveLogin login(nullptr);
    fill(login, {"someone", "13900000003", "abcd1234", "abcd1234", "123456"});
    child<QPushButton>(login, "pushButton")->click();
    child<QLabel>(login, "messageLabel")->setText(QStringLiteral("kept"));
    child<QLineEdit>(login, "regPhone")->setText(QStringLiteral("13900000003"));

    auto* tab = child<QPushButton>(login, "regWidget");
    for (int click = 0; click < 2; ++click) {
        tab->click();
        QCOMPARE(child<QStackedWidget>(login, "stackedWidget")->currentIndex(), 1);
        for (const char* name : {"regUser", "regPhone", "regPassWd", "reg2PassWd", "regAuthCode"})
            QVERIFY2(child<QLineEdit>(login, name)->text().isEmpty(), name);
        QCOMPARE(child<QLabel>(login, "messageLabel")->text(), QStringLiteral("kept"));
        QVERIFY(!child<QPushButton>(login, "pushButton")->isEnabled());
        QVERIFY(login.findChild<QTimer*>()->isActive());
    }
}

// Each row clicks one store button and names the other button and the picture that the download
// label must show afterwards.
void tst_Registration::storeButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("picture");

    QTest::newRow("Android") << "android" << "iPhone" << ":/images/img/android.png";
    QTest::newRow("App Store") << "iPhone" << "android" << ":/images/img/ios_apple.png";
}

void tst_Registration::storeButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, other);
    QFETCH(QString, picture);

    LiveLogin login(nullptr);
    auto* label = child<QLabel>(login, "label_downloadImg");
    // Both sides are converted to ARGB32, so the shown pixmap and the file image compare pixel by
    // pixel whatever format each was loaded in.
    const auto shown = [label] {
        return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // Before any click the label already shows the iOS picture, and both buttons carry icons.
    QCOMPARE(shown(), QImage(QStringLiteral(":/images/img/ios_apple.png"))
                          .convertToFormat(QImage::Format_ARGB32));
    QVERIFY(!child<QPushButton>(login, "iPhone")->icon().isNull());
    QVERIFY(!child<QPushButton>(login, "android")->icon().isNull());

    child<QPushButton>(login, qPrintable(button))->click();
    const QImage expected = QImage(picture).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!expected.isNull());
    QCOMPARE(shown(), expected);
    // The clicked button's style gets the 127,199,57 colour and the other button's style the
    // 94,94,94 one.
    QVERIFY(child<QPushButton>(login, qPrintable(button))->styleSheet().contains("127,199,57"));
    QVERIFY(child<QPushButton>(login, qPrintable(other))->styleSheet().contains("94,94,94"));
}

ORVANTO_TEST_MAIN(tst_Registration)
#include "tst_registration.moc"
