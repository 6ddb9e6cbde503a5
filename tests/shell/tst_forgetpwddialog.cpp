// The password-reset dialog against the demo platform server: its checks, the reset with an
// SMS code and the close three seconds after the success message, the failure replies and
// Cancel.

#include "loginforms.h"

#include "forgetpwddialog.h"
#include "settingdata.h"
#include "widgetsupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using loginforms::child;

namespace {

// The four inputs in the order fill writes them.
struct ResetFields
{
    QString phone, password, confirm, code;
};

// lineEdit takes the phone, lineEdit_2 the password, lineEdit_3 its confirmation and lineEdit_4
// the SMS code.
void fill(ForgetPwdDialog& dialog, const ResetFields& f)
{
    child<QLineEdit>(dialog, "lineEdit")->setText(f.phone);
    child<QLineEdit>(dialog, "lineEdit_2")->setText(f.password);
    child<QLineEdit>(dialog, "lineEdit_3")->setText(f.confirm);
    child<QLineEdit>(dialog, "lineEdit_4")->setText(f.code);
}

QAbstractButton* boxButton(ForgetPwdDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

// Counts the message boxes shown while it lives.
class BoxCounter : public QObject
{
public:
    // The filter is application-wide; destroying the counter removes it, so counting stops when
    // the counter goes out of scope.
    BoxCounter() { qApp->installEventFilter(this); }
    int shown = 0;
    // Invalid until the first box hides, then restarted on each hide, so elapsed() measures from
    // the last box that went away.
    QElapsedTimer sinceHidden; // started when a box goes away

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            ++shown;
        if (event->type() == QEvent::Hide && qobject_cast<QMessageBox*>(watched))
            sinceHidden.start();
        // Returning false lets every event through to its target; the filter only observes.
        return false;
    }
};

} // namespace

// Needed so ResetFields can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(ResetFields)

class tst_ForgetPwdDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void checks_data();
    void checks();
    void reset_data();
    void reset();
    void cancelDuringCountdown();

private:
    DemoPlatformFixture m_fixture;
};

void tst_ForgetPwdDialog::initTestCase()
{
    orvanto::test::installGuard();
    // One demo server for all tests; init resets the client state before each test function.
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

void tst_ForgetPwdDialog::init()
{
    loginforms::freshStart(m_fixture);
}

void tst_ForgetPwdDialog::checks_data()
{
    QTest::addColumn<QString>("button"); // pushButton (code) or ok
    QTest::addColumn<ResetFields>("fields");
    QTest::addColumn<QString>("message");

    // Passes every check: 11 digits, an 8-character password typed twice, a 6-digit code; each row
    // breaks one check.
    const ResetFields good{"13800000001", "abcd1234", "abcd1234", "123456"};
    ResetFields f;

    // The 10-digit phone is kept in f for both the code-button row and the OK row.
    f = good; f.phone = "1380000000";
    QTest::newRow("code: 10 digits") << "pushButton" << f << "手机号输入不正确";
    QTest::newRow("OK: phone empty") << "ok" << ResetFields{} << "请输入手机号";
    QTest::newRow("OK: 10 digits") << "ok" << f << "手机号输入不正确";
    // Too short and different at once; the expected message is the length one, so the length check
    // comes before the comparison.
    f = good; f.password = "abc1234"; f.confirm = "other";
    QTest::newRow("OK: 7 characters") << "ok" << f << "密码最少为8个字符";
    f = good; f.confirm = "abcd12345";
    QTest::newRow("OK: passwords differ") << "ok" << f << "两次输入密码不同";
    f = good; f.code.clear();
    QTest::newRow("OK: code empty") << "ok" << f << "请输入验证码";
}

void tst_ForgetPwdDialog::checks()
{
    QFETCH(QString, button);
    QFETCH(ResetFields, fields);
    QFETCH(QString, message);

    ForgetPwdDialog dialog(nullptr);
    dialog.show();
    fill(dialog, fields);
    // Preset so the comparison proves the click wrote the message rather than leaving an earlier
    // one.
    child<QLabel>(dialog, "messageLabel")->setText(QStringLiteral("old text"));
    if (button == QLatin1String("ok"))
        boxButton(dialog, QDialogButtonBox::Ok)->click();
    else
        child<QPushButton>(dialog, "pushButton")->click();

    QCOMPARE(child<QLabel>(dialog, "messageLabel")->text(), message);
    QVERIFY(dialog.isVisible());
    // A short wait lets any request that was sent reach the server; none must, as the check fails
    // before anything goes out.
    QTest::qWait(100);
    QVERIFY(m_fixture.server().requests().isEmpty());
}

void tst_ForgetPwdDialog::reset_data()
{
    QTest::addColumn<bool>("askCode");
    QTest::addColumn<demo::Fault::Kind>("fault"); // on the reset request
    QTest::addColumn<bool>("succeeds");

    // With no code asked for, the request still goes, with an empty sms_id, and is refused.
    QTest::newRow("no code asked for") << false << demo::Fault::None << false;
    QTest::newRow("data not an object") << true << demo::Fault::DataNotObject << false;
    QTest::newRow("malformed reply") << true << demo::Fault::MalformedJson << false;
    QTest::newRow("code 0") << true << demo::Fault::CodeZero << false;
    QTest::newRow("reset") << true << demo::Fault::None << true;
}

void tst_ForgetPwdDialog::reset()
{
    QFETCH(bool, askCode);
    QFETCH(demo::Fault::Kind, fault);
    QFETCH(bool, succeeds);

    // Static, so each row gets a new password (NewPassw0rd1, NewPassw0rd2, …) even though the
    // student's password really changes on the success row.
    static int serial = 0;
    const QString phone = m_fixture.student().phone;
    const QString password = QStringLiteral("NewPassw0rd%1").arg(++serial);
    orvanto::test::addSecret(password);
    // Set before the dialog exists, so it applies to the one reset request this row sends.
    loginforms::setFault(m_fixture, QStringLiteral("/user/main/reset_password"), fault);

    ForgetPwdDialog dialog(nullptr);
    dialog.show();
    fill(dialog, {phone, password, password, QStringLiteral("000000")});
    if (askCode) {
        child<QPushButton>(dialog, "pushButton")->click();
        // The code is read from the server only after the client logged that sending succeeded.
        QVERIFY(loginforms::waitForLogLine(QStringLiteral("send auth code success")));
        child<QLineEdit>(dialog, "lineEdit_4")->setText(m_fixture.server().lastSmsCode(phone));
    }

    BoxCounter boxes;
    orvanto::test::closeNextModal(true, 20000); // also keeps an unexpected box from hanging the test
    boxButton(dialog, QDialogButtonBox::Ok)->click();
    // Exactly one reset request within 10 s; the OK click must not send it twice.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_fixture.server().requests(QStringLiteral("/user/main/reset_password")).size(), 1, 10000);
    const QJsonObject sent =
        m_fixture.server().requests(QStringLiteral("/user/main/reset_password")).first().body;
    // The reset goes out without a login token, as the user is not logged in.
    QCOMPARE(sent.value(QLatin1String("token")).toString(), QString());
    const QJsonObject userMain{{QStringLiteral("user_phone"), phone},
                               {QStringLiteral("user_password"), password}};
    QCOMPARE(sent.value(QLatin1String("user_main")).toObject(), userMain);
    // sms_id is filled exactly when a code was asked for.
    QCOMPARE(sent.value(QLatin1String("sms_main")).toObject().value(QLatin1String("sms_id"))
                 .toString().isEmpty(),
             !askCode);

    if (!succeeds) {
        // Half a second for any box to appear; modal closing is then stopped, and no box, an open
        // dialog and an empty message mean the failure was silent.
        QTest::qWait(500);
        orvanto::test::stopClosingModals();
        QCOMPARE(boxes.shown, 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(child<QLabel>(dialog, "messageLabel")->text(), QString());
        return;
    }

    // The one success box, closed by closeNextModal armed above.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown, 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QVERIFY(boxes.sinceHidden.isValid());
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("提示"));
    QCOMPARE(orvanto::test::lastModalText(), QStringLiteral("密码修改成功"));
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
    // three seconds after the box went (a coarse timer may end 5% early)
    QVERIFY2(boxes.sinceHidden.elapsed() >= 3000 * 95 / 100, qPrintable(QString::number(boxes.sinceHidden.elapsed())));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void tst_ForgetPwdDialog::cancelDuringCountdown()
{
    ForgetPwdDialog dialog(nullptr);
    dialog.show();
    fill(dialog, {QStringLiteral("13800000001"), QString(), QString(), QString()});
    auto* codeButton = child<QPushButton>(dialog, "pushButton");
    codeButton->click();
    // Right after the click the button is disabled and shows the countdown from 60 s.
    QVERIFY(!codeButton->isEnabled());
    QCOMPARE(codeButton->text(), QStringLiteral("重新发送:60S"));

    // Cancel works during the countdown: the dialog closes rejected.
    boxButton(dialog, QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

ORVANTO_TEST_MAIN(tst_ForgetPwdDialog)
#include "tst_forgetpwddialog.moc"
