// The personal centre's settings sub-page: the capture-size list for the screen's width, each
// control written to the product key at once and read back at the next start (stored values
// that are malformed included), the microphone list against the PulseAudio of the test
// services, the camera list (no camera here: a scripted list), and the password change
// against the demo platform with the requests it records. On a scrolled page: the wheel over
// a list, and the about page opening at its top. The download list scrolled over thousands of
// records, with what it holds the window for and the memory it takes.

#include "absFiles/cabscombobox.h"
#include "constants.h"
#include "download/downloadwidget.h"
#include "guistallmeter.h"
#include "mainWidget/mysetting.h"
#include "peakmemory.h"
#include "pagetestsupport.h"
#include "platform/captureinputs.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest/qtestspontaneevent.h>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>


#include <memory>

namespace {

constexpr int kWait = 15000;

const QString kAllPresets[] = {QStringLiteral("1920X1080"), QStringLiteral("1366X768"), QStringLiteral("1280X720"),
                               QStringLiteral("1024X576"),  QStringLiteral("800X600"),  QStringLiteral("640X480")};

QStringList items(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The user opens the list (which refills it first) and closes it again.
void openList(QComboBox* box)
{
    box->showPopup();
    box->hidePopup();
}

QVariant stored(const QString& name)
{
    return platform::registry(REG_PATH).value(name);
}

int messagesContaining(const QString& text)
{
    const QStringList messages = orvanto::test::takeMessages();
    return int(std::count_if(messages.cbegin(), messages.cend(), [&](const QString& m) { return m.contains(text); }));
}

// A PulseAudio source that stands in for a microphone while it lives.
class NullSource
{
public:
    explicit NullSource(const QString& name)
    {
        QByteArray out;
        if (orvanto::test::runTool(QStringLiteral("pactl"),
                                   {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                    QStringLiteral("source_name=") + name},
                                   10000, &out)
            == 0)
            m_module = QString::fromUtf8(out).trimmed();
    }
    ~NullSource() { remove(); }
    bool loaded() const { return !m_module.isEmpty(); }
    void remove()
    {
        if (!m_module.isEmpty())
            orvanto::test::runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module}, 10000);
        m_module.clear();
    }

private:
    QString m_module;
};

} // namespace

class tst_MySetting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void captureSizeList_data();
    void captureSizeList();
    void controlWrittenAndReadBack_data();
    void controlWrittenAndReadBack();
    void storedValuesReadBack_data();
    void storedValuesReadBack();
    void microphoneList();
    void cameraList();
    void passwordInput_data();
    void passwordInput();
    void passwordChecks_data();
    void passwordChecks();
    void passwordChanged();
    void wheelOverList_data();
    void wheelOverList();
    void aboutOpensAtTop();
    void downloadListScrolls_data();
    void downloadListScrolls();

private:
    MySetting* make();
    // The form in a scroll area shorter than the settings sub-page, as the main window holds it.
    void makeScrolled(QScrollArea& area, int height = 400);
    template <typename T>
    T* child(const char* name) const
    {
        return m_setting->findChild<T*>(QLatin1String(name));
    }
    void typePasswords(const QString& oldPassword, const QString& newPassword, const QString& repeated);

    DemoPlatformFixture m_demo;
    std::unique_ptr<MySetting> m_setting;
    QStringList m_cameras;
};

void tst_MySetting::initTestCase()
{
    orvanto::test::installGuard();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.8.8"));
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    platform::CaptureInputs::setCameraListLookup([this] { return m_cameras; });
}

void tst_MySetting::init()
{
    m_demo.reset();
    m_cameras.clear();
    QSettings reg = platform::registry(REG_PATH);
    for (const QString& name : {REG_SCREEN_SIZE, REG_SCALE_SCREEN_SIZE, REG_RTMP_MIC, REG_RTMP_CAMERA})
        reg.remove(name);
}

void tst_MySetting::cleanup()
{
    orvanto::test::stopClosingModals();
    m_setting.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_MySetting::cleanupTestCase()
{
    platform::CaptureInputs::setCameraListLookup({});
}

MySetting* tst_MySetting::make()
{
    m_setting.reset();
    m_setting = std::make_unique<MySetting>();
    m_setting->show();
    return m_setting.get();
}

void tst_MySetting::makeScrolled(QScrollArea& area, int height)
{
    make();
    m_setting->resize(1000, 1100);
    area.setWidget(m_setting.get());
    area.resize(1000, height);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTest::mouseClick(child<QPushButton>("btnMySet"), Qt::LeftButton);
    QVERIFY(area.verticalScrollBar()->maximum() > 0);
}

void tst_MySetting::captureSizeList_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("firstPreset"); // index into the presets; 6: none

    QTest::newRow("1920: every preset") << 1920 << 0;
    QTest::newRow("1367: every preset") << 1367 << 0;
    QTest::newRow("1366") << 1366 << 1;
    QTest::newRow("1281") << 1281 << 1;
    QTest::newRow("1280") << 1280 << 2;
    QTest::newRow("1024") << 1024 << 3;
    QTest::newRow("800") << 800 << 4;
    QTest::newRow("641") << 641 << 4;
    QTest::newRow("640") << 640 << 5;
    QTest::newRow("639: no preset") << 639 << 6;
}

void tst_MySetting::captureSizeList()
{
    QFETCH(int, screenWidth);
    QFETCH(int, firstPreset);
    QStringList expected{QStringLiteral("全屏")};
    for (int i = firstPreset; i < 6; ++i)
        expected << kAllPresets[i];
    expected << QStringLiteral("自定义");

    make();
    auto* sizes = child<QComboBox>("comboBox_screen_size");
    sizes->clear();
    m_setting->initScreenSizeCbobox(MySetting::firstPresetIndex(screenWidth));
    QCOMPARE(items(sizes), expected);
}

void tst_MySetting::controlWrittenAndReadBack_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("value");    // the registry value name
    QTest::addColumn<QVariant>("written"); // what it holds after the choice
    QTest::addColumn<int>("nextStart");    // the index the next start shows

    // The test screen is 1920 wide: "全屏", the six presets, "自定义".
    QTest::newRow("capture size preset") << "comboBox_screen_size" << 5 << REG_SCREEN_SIZE << QVariant("800X600")
                                         << 5;
    QTest::newRow("custom capture area") << "comboBox_screen_size" << 7 << REG_SCREEN_SIZE << QVariant("自定义") << 7;
    QTest::newRow("back to full screen") << "comboBox_screen_size" << 0 << REG_SCREEN_SIZE << QVariant("全屏") << 0;
    QTest::newRow("scale 720P") << "comboBox_scale_screen_size" << 2 << REG_SCALE_SCREEN_SIZE << QVariant(2) << 2;
    QTest::newRow("scale 360P") << "comboBox_scale_screen_size" << 4 << REG_SCALE_SCREEN_SIZE << QVariant(4) << 4;
    // Devices are not restored: the next start stores its first device again.
    QTest::newRow("second camera") << "comboBox_camera" << 1 << REG_RTMP_CAMERA << QVariant("Cam B") << 0;
}

void tst_MySetting::controlWrittenAndReadBack()
{
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, value);
    QFETCH(QVariant, written);
    QFETCH(int, nextStart);
    m_cameras = QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")};
    if (index == 0) // a change back to the first entry needs another entry first
        platform::registry(REG_PATH).setValue(REG_SCREEN_SIZE, QStringLiteral("640X480"));

    make();
    auto* box = m_setting->findChild<QComboBox*>(control);
    QVERIFY(box);
    QSignalSpy cameraChanged(m_setting.get(), &MySetting::currentCameraChanged);
    box->setCurrentIndex(index);
    QCOMPARE(stored(value).toString(), written.toString());
    if (value == REG_SCALE_SCREEN_SIZE)
        QCOMPARE(SettingData::getInstance().getScaleScreenSize(), written.toInt());
    if (value == REG_RTMP_CAMERA)
        QCOMPARE(cameraChanged.value(0).value(0).toString(), written.toString());

    make();
    QCOMPARE(m_setting->findChild<QComboBox*>(control)->currentIndex(), nextStart);
    if (value != REG_RTMP_CAMERA)
        QCOMPARE(stored(value).toString(), written.toString());
}

void tst_MySetting::storedValuesReadBack_data()
{
    QTest::addColumn<QVariant>("screenSize"); // invalid: none stored
    QTest::addColumn<QVariant>("scale");
    QTest::addColumn<QString>("shownSize");
    QTest::addColumn<int>("shownScale");
    QTest::addColumn<int>("scaleInUse"); // what the broadcast takes from SettingData afterwards

    QTest::newRow("nothing stored") << QVariant() << QVariant() << "全屏" << 0 << 0;
    QTest::newRow("preset and 480P") << QVariant("1366X768") << QVariant(3) << "1366X768" << 3 << 3;
    QTest::newRow("custom and 1080P") << QVariant("自定义") << QVariant(1) << "自定义" << 1 << 1;
    QTest::newRow("scale as text") << QVariant("全屏") << QVariant("2") << "全屏" << 2 << 2;
    QTest::newRow("size in lower case") << QVariant("1366x768") << QVariant(0) << "全屏" << 0 << 0;
    QTest::newRow("size not offered") << QVariant("123X45") << QVariant(0) << "全屏" << 0 << 0;
    QTest::newRow("scale out of range") << QVariant("640X480") << QVariant(7) << "640X480" << 0 << 0;
    QTest::newRow("negative scale") << QVariant() << QVariant(-1) << "全屏" << 0 << 0;
    QTest::newRow("scale not a number") << QVariant() << QVariant("large") << "全屏" << 0 << 0;
}

void tst_MySetting::storedValuesReadBack()
{
    QFETCH(QVariant, screenSize);
    QFETCH(QVariant, scale);
    QFETCH(QString, shownSize);
    QFETCH(int, shownScale);
    QFETCH(int, scaleInUse);
    SettingData::getInstance().setScaleScreenSize(0); // the scale in use before this start
    {
        QSettings reg = platform::registry(REG_PATH);
        reg.remove(REG_SCALE_SCREEN_SIZE);
        if (screenSize.isValid())
            reg.setValue(REG_SCREEN_SIZE, screenSize);
        if (scale.isValid())
            reg.setValue(REG_SCALE_SCREEN_SIZE, scale);
    }

    make();
    QCOMPARE(child<QComboBox>("comboBox_screen_size")->currentText(), shownSize);
    QCOMPARE(child<QComboBox>("comboBox_scale_screen_size")->currentIndex(), shownScale);
    QCOMPARE(SettingData::getInstance().getScaleScreenSize(), scaleInUse);
    // What the list does not offer stays stored as it was.
    QCOMPARE(stored(REG_SCREEN_SIZE), screenSize);
    QCOMPARE(stored(REG_SCALE_SCREEN_SIZE).toString(), scale.toString());
}

void tst_MySetting::microphoneList()
{
    make();
    auto* mics = child<CAbsComboBox>("comboBox_mic");
    // The PulseAudio sources of the session, no ALSA device names; the first one is stored.
    QVERIFY2(items(mics).contains(QStringLiteral("orvanto_null.monitor")), qPrintable(items(mics).join(',')));
    QVERIFY2(!items(mics).contains(QStringLiteral("oss")), qPrintable(items(mics).join(',')));
    QCOMPARE(stored(REG_RTMP_MIC).toString(), items(mics).first());

    // A microphone plugged in shows up the next time the list opens; picking it stores it.
    const QString name = QStringLiteral("tst_mic_%1").arg(QCoreApplication::applicationPid());
    NullSource source(name);
    QVERIFY(source.loaded());
    QTRY_VERIFY_WITH_TIMEOUT((openList(mics), items(mics).contains(name)), kWait);
    QSignalSpy micChanged(m_setting.get(), &MySetting::currentMicChanged);
    mics->setCurrentIndex(mics->findText(name));
    QCOMPARE(stored(REG_RTMP_MIC).toString(), name);
    QCOMPARE(micChanged.last().value(0).toString(), name);

    // Still there: the broadcast's refill keeps it current and stored.
    QCOMPARE(m_setting->getMicName(), name);
    QCOMPARE(stored(REG_RTMP_MIC).toString(), name);

    // Gone before the broadcast starts: told once, and the first source is used instead.
    source.remove();
    QTRY_VERIFY_WITH_TIMEOUT(!platform::CaptureInputs::microphoneNames().contains(name), kWait);
    orvanto::test::takeMessages();
    orvanto::test::closeNextModal(true);
    const QString instead = m_setting->getMicName();
    QCOMPARE(instead, items(mics).first());
    QCOMPARE(stored(REG_RTMP_MIC).toString(), instead);
    QCOMPARE(orvanto::test::lastModalText(),
             QStringLiteral("麦克风“%1”已断开，将使用“%2”").arg(name, instead));
    QCOMPARE(messagesContaining(QStringLiteral("microphone gone")), 1);
    QCOMPARE(m_setting->getMicName(), instead);
    QCOMPARE(messagesContaining(QStringLiteral("microphone gone")), 0);

    // With the microphone not in use nothing is said.
    NullSource again(name);
    QVERIFY(again.loaded());
    QTRY_VERIFY_WITH_TIMEOUT((openList(mics), items(mics).contains(name)), kWait);
    mics->setCurrentIndex(mics->findText(name));
    again.remove();
    QTRY_VERIFY_WITH_TIMEOUT(!platform::CaptureInputs::microphoneNames().contains(name), kWait);
    child<QCheckBox>("checkBox_mic")->setChecked(false);
    const QString unused = m_setting->getMicName();
    QCOMPARE(unused, items(mics).first());
    QCOMPARE(messagesContaining(QStringLiteral("microphone gone")), 0);
}

void tst_MySetting::cameraList()
{
    // No camera: nothing is stored.
    make();
    auto* cameras = child<CAbsComboBox>("comboBox_camera");
    QCOMPARE(cameras->count(), 0);
    QVERIFY(!platform::registry(REG_PATH).contains(REG_RTMP_CAMERA));

    // The desktop-capture device is never offered; the first camera becomes current.
    m_cameras = QStringList{QStringLiteral("Cam A"), SCREEN_CAPTURE_DEVICE, QStringLiteral("Cam B")};
    openList(cameras);
    QCOMPARE(items(cameras), (QStringList{"Cam A", "Cam B"}));
    QCOMPARE(stored(REG_RTMP_CAMERA).toString(), QStringLiteral("Cam A"));
    cameras->setCurrentIndex(1);
    QCOMPARE(stored(REG_RTMP_CAMERA).toString(), QStringLiteral("Cam B"));

    // Unplugged: the first camera is current and stored; plugged back, it is not chosen again.
    m_cameras = QStringList{QStringLiteral("Cam A")};
    openList(cameras);
    QCOMPARE(cameras->currentText(), QStringLiteral("Cam A"));
    QCOMPARE(stored(REG_RTMP_CAMERA).toString(), QStringLiteral("Cam A"));
    m_cameras = QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")};
    openList(cameras);
    QCOMPARE(cameras->currentText(), QStringLiteral("Cam A"));

    // Every camera gone: the stored choice is emptied.
    m_cameras.clear();
    openList(cameras);
    QCOMPARE(cameras->count(), 0);
    QCOMPARE(stored(REG_RTMP_CAMERA).toString(), QString());
}

void tst_MySetting::typePasswords(const QString& oldPassword, const QString& newPassword, const QString& repeated)
{
    const QPair<const char*, QString> fields[] = {
        {"lineEdit", oldPassword}, {"lineEdit_2", newPassword}, {"lineEdit_3", repeated}};
    for (const auto& field : fields) {
        auto* edit = child<QLineEdit>(field.first);
        edit->clear();
        QTest::keyClicks(edit, field.second);
    }
}

void tst_MySetting::passwordInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("letters and digits") << "Abc123xyZ" << "Abc123xyZ";
    QTest::newRow("sixteen characters") << "abcdefgh12345678" << "abcdefgh12345678";
    QTest::newRow("a seventeenth is not taken") << "abcdefgh123456789" << "abcdefgh12345678";
    QTest::newRow("underscore and blanks are not taken") << "ab_c d-e!" << "abcde";
    QTest::newRow("punctuation is not taken") << "a.b/c,d;e" << "abcde";
}

void tst_MySetting::passwordInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    make();
    for (const char* name : {"lineEdit", "lineEdit_2", "lineEdit_3"}) {
        auto* edit = child<QLineEdit>(name);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }
}

void tst_MySetting::passwordChecks_data()
{
    const QString password = m_demo.student().password;
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<int>("fault"); // demo::Fault::Kind of the reply
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sent");

    const int none = demo::Fault::None;
    QTest::newRow("all empty: nothing to change") << "" << "" << "" << none << "设置成功" << false;
    QTest::newRow("no old password") << "" << "abcdefgh" << "zzz" << none << "旧密码不能为空" << false;
    QTest::newRow("no new password") << password << "" << "abcdefgh" << none << "新密码不能为空" << false;
    QTest::newRow("seven characters") << password << "abcdefg" << "abcdefg" << none << "密码最少为8个字符" << false;
    QTest::newRow("repeat differs") << password << "abcdefgh" << "abcdefgi" << none << "两次输入密码不同" << false;
    QTest::newRow("wrong old password") << "wrongold1" << "abcdefgh" << "abcdefgh" << none << "密码修改失败" << true;
    QTest::newRow("reply not JSON") << password << "abcdefgh" << "abcdefgh" << int(demo::Fault::MalformedJson)
                                    << "密码修改失败" << true;
    QTest::newRow("server error") << password << "abcdefgh" << "abcdefgh" << int(demo::Fault::Http500)
                                  << "密码修改失败" << true;
}

void tst_MySetting::passwordChecks()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, repeated);
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(bool, sent);
    for (const QString& typed : {oldPassword, newPassword, repeated})
        orvanto::test::addSecret(typed);
    QVERIFY(pages::signIn(m_demo.student()));
    m_demo.server().clearRequests();
    const QString path = QStringLiteral("/user/main/reset_my_password");
    if (fault != demo::Fault::None) {
        demo::Fault f;
        f.kind = demo::Fault::Kind(fault);
        f.times = 1;
        m_demo.server().setFault(path, f);
    }

    make();
    auto* label = child<QLabel>("messageLabel");
    label->setText(QStringLiteral("设置成功")); // left from an earlier click
    typePasswords(oldPassword, newPassword, repeated);
    child<QPushButton>("btnSave")->click();
    if (sent) {
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), message, kWait);
        QCOMPARE(m_demo.server().requests(path).size(), 1);
        // Whatever the reply, the passwords leave the fields.
        for (const char* name : {"lineEdit", "lineEdit_2", "lineEdit_3"})
            QVERIFY(child<QLineEdit>(name)->text().isEmpty());
    } else {
        QCOMPARE(label->text(), message);
        QVERIFY(m_demo.settle());
        QVERIFY(m_demo.server().requests(path).isEmpty());
        QCOMPARE(child<QLineEdit>("lineEdit_2")->text(), newPassword);
    }
    // A scripted fault may follow the real change on the server: change it back.
    if (fault != demo::Fault::None)
        pages::call(path, {{QStringLiteral("user_main"),
                            QJsonObject{{QStringLiteral("user_password_old"), newPassword},
                                        {QStringLiteral("user_password_new"), oldPassword}}}});
}

void tst_MySetting::passwordChanged()
{
    const demo::Credentials student = m_demo.student();
    const QString newPassword = QStringLiteral("Nw8pass2024");
    orvanto::test::addSecret(newPassword);
    QVERIFY(pages::signIn(student));
    m_demo.server().clearRequests();
    const QString path = QStringLiteral("/user/main/reset_my_password");
    const auto restore = qScopeGuard([&] {
        pages::call(path, {{QStringLiteral("user_main"),
                            QJsonObject{{QStringLiteral("user_password_old"), newPassword},
                                        {QStringLiteral("user_password_new"), student.password}}}});
    });

    make();
    typePasswords(student.password, newPassword, newPassword);
    child<QPushButton>("btnSave")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("messageLabel")->text(), QStringLiteral("密码修改成功"), kWait);
    for (const char* name : {"lineEdit", "lineEdit_2", "lineEdit_3"})
        QVERIFY(child<QLineEdit>(name)->text().isEmpty());

    const QList<demo::RecordedRequest> requests = m_demo.server().requests(path);
    QCOMPARE(requests.size(), 1);
    const demo::RecordedRequest& request = requests.first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    QCOMPARE(request.body.value(KEY_TOKEN).toString(), UserData::getInstance()->m_token);
    const QJsonObject userMain = request.body.value(QStringLiteral("user_main")).toObject();
    QCOMPARE(userMain.value(QStringLiteral("user_password_old")).toString(), student.password);
    QCOMPARE(userMain.value(QStringLiteral("user_password_new")).toString(), newPassword);

    // The next sign-in takes the new password, not the old one.
    demo::Credentials changed = student;
    changed.password = newPassword;
    QVERIFY(!pages::signIn(student));
    QVERIFY(pages::signIn(changed));
}

void tst_MySetting::wheelOverList_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written"); // after one step down, when the list takes it
    QTest::newRow("画质, not focused") << "comboBox_scale_screen_size" << false << REG_SCALE_SCREEN_SIZE << "1";
    QTest::newRow("画质, focused") << "comboBox_scale_screen_size" << true << REG_SCALE_SCREEN_SIZE << "1";
    QTest::newRow("推流屏幕大小, not focused") << "comboBox_screen_size" << false << REG_SCREEN_SIZE << "1920X1080";
    QTest::newRow("推流屏幕大小, focused") << "comboBox_screen_size" << true << REG_SCREEN_SIZE << "1920X1080";
}

// The wheel over a list scrolls the page; only a list the user has clicked (focused) steps.
void tst_MySetting::wheelOverList()
{
    QFETCH(QString, control);
    QFETCH(bool, focused);
    QFETCH(QString, value);
    QFETCH(QString, written);
    QScrollArea area;
    const auto release = qScopeGuard([&] { area.takeWidget(); });
    makeScrolled(area);
    auto* box = m_setting->findChild<QComboBox*>(control);
    QVERIFY(box);
    QCOMPARE(box->currentIndex(), 0);
    if (focused) {
        QApplication::setActiveWindow(&area);
        box->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), kWait);
    }
    const QPoint at = box->rect().center();
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As from the window system: an event the box leaves goes on to its parents.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(box, &wheel); // sendEvent() would make it a synthetic one, which stays at the box
    QCOMPARE(box->currentIndex(), focused ? 1 : 0);
    QCOMPARE(stored(value).toString(), focused ? written : QString());
    QCOMPARE(area.verticalScrollBar()->value() > 0, !focused);
}

void tst_MySetting::aboutOpensAtTop()
{
    QScrollArea area;
    const auto release = qScopeGuard([&] { area.takeWidget(); });
    makeScrolled(area, 700);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QTest::mouseClick(child<QPushButton>("btnMyAboutUs"), Qt::LeftButton);
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    const auto* label = child<QLabel>("label_aboutUs");
    const int top = label->mapTo(area.viewport(), QPoint()).y();
    QVERIFY2(top >= 0 && top + 40 <= area.viewport()->height(), qPrintable(QString::number(top))); // its first line
}

void tst_MySetting::downloadListScrolls_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("files"); // three of every four with their file: partial, finished, finished
    QTest::newRow("2,000 records") << 2000 << true;
    QTest::newRow("20,000 records, files gone") << 20000 << false;
}

void tst_MySetting::downloadListScrolls()
{
    // Sixty pages down a long list: it holds the window no longer than a frame or two, grows
    // by no more than a few rows' worth, and has rows only for what it shows.
    QFETCH(int, records);
    QFETCH(bool, files);
    constexpr int kPages = 60;
    constexpr qint64 kGrowthBound = qint64(64) << 20;
    constexpr qint64 kStallBoundMs = 100;
    QDir().mkpath(DOWNLOAD_DIR);
    const auto removeFiles = qScopeGuard([] { QDir(DOWNLOAD_DIR).removeRecursively(); });
    const auto nameOf = [](int i) {
        return QStringLiteral("%1/第%2课.mp4%3").arg(DOWNLOAD_DIR).arg(i).arg(i % 4 == 0 ? ".kestrune" : "");
    };
    QVector<QJsonObject> stored;
    for (int i = 0; i < records; ++i) {
        if (files && i % 4 != 3) {
            QFile file(nameOf(i));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10);
        }
        stored << QJsonObject{{KEY_FILE_NAME, nameOf(i)},
                              {KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/%1.mp4").arg(i)},
                              {KEY_DOWNLOAD_STATE, i % 4 == 0 ? STATE_DOWNLOAD_START : STATE_DOWNLOAD_FINISHED},
                              {KEY_FILE_TOTAL_BYTE, QStringLiteral("104857600")}};
    }
    make();
    QVERIFY(QTest::qWaitForWindowExposed(m_setting.get()));
    QTest::mouseClick(child<QPushButton>("btnMyCache"), Qt::LeftButton);
    auto* list = child<QAbstractScrollArea>("downloadScroll");
    QVERIFY(list && list->isVisible());

    const qint64 before = orvanto::test::resetPeakMemory();
    GuiStallMeter stall;
    stall.start();
    // Restored as at a start: the list lays itself out once the event loop runs.
    for (const QJsonObject& record : qAsConst(stored))
        m_setting->slotAddBeforeDownWid(record);
    const auto shownRows = [&] {
        const QList<DownLoadWidget*> rows = list->viewport()->findChildren<DownLoadWidget*>();
        return std::count_if(rows.cbegin(), rows.cend(), [](const DownLoadWidget* row) { return row->isVisible(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownRows() > 0, kWait);
    QScrollBar* bar = list->verticalScrollBar();
    for (int page = 0; page < kPages; ++page) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    stall.stop();
    const qint64 grown = orvanto::test::peakMemory() - before;
    qInfo() << records << "records," << kPages << "pages:" << stall.summary() << "; grown by" << (grown >> 10) << "KB";

    // Where it stands, the rows show the records of that place, the last stored on top.
    const int rowHeight = DOWNLOAD_ROW_SIZE.height();
    QVERIFY(bar->value() >= (kPages - 1) * bar->pageStep());
    const QList<DownLoadWidget*> rows = m_setting->downloadRows();
    for (DownLoadWidget* row : rows) {
        const int index = (row->y() + bar->value()) / rowHeight;
        QCOMPARE(QFileInfo(row->fileName()).fileName(), QFileInfo(nameOf(records - 1 - index)).fileName());
    }
    const int visibleRows = list->viewport()->height() / rowHeight + 1;
    const int widgets = m_setting->findChildren<DownLoadWidget*>().size();
    QVERIFY2(widgets <= visibleRows + 6, qPrintable(QStringLiteral("%1 rows for %2 visible").arg(widgets).arg(visibleRows)));
    QVERIFY2(before < 0 || grown <= kGrowthBound, qPrintable(QStringLiteral("grown by %1 KB").arg(grown >> 10)));
    GUI_STALL_VERIFY(stall, kStallBoundMs);
}

ORVANTO_TEST_MAIN(tst_MySetting)
#include "tst_mysetting.moc"
