/*
 * Sign-in window with four tabs on one stacked widget: sign-in, registration, app download and
 * server setting. Sign-in posts the user name and password; a success that carries a non-empty
 * token hands the reply data to UserData, stores the credentials and emits loginSuccessed.
 * Registration and SMS codes use the same SmsCodeForm helpers as the reset dialog. A remembered
 * password is kept in the registry only as a protected Base64 blob; saving and restoring it both
 * answer later through callbacks, and m_storeRound keeps a late answer from overriding a later
 * sign-in.
 */
#include "livelogin.h"
#include "ui_livelogin.h"

#include "constants.h"
#include "forgetpwddialog.h"
#include "logprefix.h"
#include "mediaWidget/userdata.h"
#include "platform/dataprotection.h"
#include "platform/registry.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "settingdata.h"
#include "widgets/smscodeform.h"

#include <QApplication>
#include <QIcon>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

namespace {

// The selected tab is white with black text and the others blue with white text; showTab hands out
// the two styles.
const QString kSelectedTab = QStringLiteral(
    "QPushButton{background-color:white;color:black;font-size:14px;font-family:宋体;}"
    "QPushButton:pressed{background-color:white;color:black;font-size:14px;font-family:宋体;}");
const QString kNormalTab = QStringLiteral(
    "QPushButton{background-color:rgb(63,77,237);color:white;font-size:14px;font-family:宋体;}"
    "QPushButton:pressed{background-color:white;color:black;font-size:14px;font-family:宋体;}");
const QString kForgetPassword = QStringLiteral(
    "QPushButton{background-color:transparent;color:rgb(63,77,236);font-size:13px;"
    "font-family:宋体;}");
const QString kMessage = QStringLiteral(
    "QLabel{background-color:transparent;color:red;font-size:14px;font-family:宋体;}");
const QString kActionButton = QStringLiteral(
    "QPushButton{background-color:blue;color:white;font-size:14px;font-family:宋体;"
    "border-radius: 18px;border: 1px solid gray;}");
// The green style marks the chosen store, the grey one the other.
const QString kSelectedStore = QStringLiteral(
    "QPushButton{background-color:rgb(127,199,57);color:white;font-size:14px;font-family:宋体;}");
const QString kNormalStore = QStringLiteral(
    "QPushButton{background-color:rgb(94,94,94);color:white;font-size:14px;font-family:宋体;}");

// Without a Secret Service there is no per-user key to protect the password with.
const QString kPasswordNotKept = QStringLiteral("系统密钥服务不可用，无法记住密码");

} // namespace

LiveLogin::LiveLogin(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::LiveLogin)
    , m_timer(new QTimer(this))
    , m_phonePost(new PostDataJson)
    , m_pwdPost(new PostDataJson)
{
    ui->setupUi(this);

    setWindowIcon(QIcon(QStringLiteral(":/resources/icon_velmora.ico")));
    ui->logo->setPixmap(QPixmap(QStringLiteral(":/images/img/logo_velmora.png")));
    setWindowTitle(APP_TITLE);

    ui->totalWidget->setStyleSheet(QStringLiteral("QWidget{background-color:white;}"));
    ui->forgetPassWd->setStyleSheet(kForgetPassword);
    ui->message->setStyleSheet(kMessage);
    ui->Login->setStyleSheet(kActionButton);
    ui->btnReg->setStyleSheet(kActionButton);
    ui->iPhone->setStyleSheet(kSelectedStore);
    ui->android->setStyleSheet(kNormalStore);
    // Opens on the sign-in page with its tab marked.
    showTab(ui->loginWidget, 0);

    // Return in either field goes through the same checks as a click on the sign-in button.
    connect(ui->user, &QLineEdit::returnPressed, this, &LiveLogin::on_Login_clicked);
    connect(ui->password, &QLineEdit::returnPressed, this, &LiveLogin::on_Login_clicked);

    // The registration account name is capped at 30 characters; the other registration fields get
    // their limits from setInputRules.
    ui->regUser->setMaxLength(30);
    SmsCodeForm::setInputRules(ui->regPhone, ui->regPassWd, ui->reg2PassWd, ui->regAuthCode);
    ui->messageLabel->setStyleSheet(kMessage);
    // The line under the remember box, shown when the password cannot be kept.
    m_savePwdMessage = new QLabel(this);
    m_savePwdMessage->setObjectName(QStringLiteral("savePwdMessage"));
    m_savePwdMessage->setStyleSheet(kMessage);
    m_savePwdMessage->setAlignment(Qt::AlignCenter);
    m_savePwdMessage->setWordWrap(true);
    m_savePwdMessage->hide();
    // The label goes right below the layout that holds the remember box; when that layout's parent
    // is not a box layout it is never placed, and it stays hidden until needed.
    if (auto* column = qobject_cast<QBoxLayout*>(ui->horizontalLayout_3->parent()))
        column->insertWidget(column->indexOf(ui->horizontalLayout_3) + 1, m_savePwdMessage);
    connect(m_timer, &QTimer::timeout, this, &LiveLogin::onOutTimer);
    connect(m_phonePost, &PostDataJson::postJsonFinished, this, &LiveLogin::slotPostPhoneFinished);
    connect(m_pwdPost, &PostDataJson::postJsonFinished, this, &LiveLogin::slotPostPwdFinished);

    // The registration and download tabs and the forgotten-password link start hidden.
    ui->regWidget->hide();
    ui->forgetPassWd->hide();
    ui->downWidget->hide();

    // Fills the user name at once; the password may come later from the protection service's
    // callback.
    restoreCredentials();

    // Also writes the address back through the settings store, as every change of the field does.
    ui->httpServerLineEdit->setText(SettingData::getInstance().getHttpServer());
}

LiveLogin::~LiveLogin()
{
    // m_loginPost exists only after the first sign-in attempt; deleting a null pointer does
    // nothing.
    delete m_loginPost;
    delete m_phonePost;
    delete m_pwdPost;
    delete ui;
}

void LiveLogin::showTab(QPushButton* tab, int page)
{
    // Each switch restyles all four tabs, so only the given one looks selected; the page number
    // has to match the stacked widget's order.
    for (QPushButton* each : {ui->loginWidget, ui->downWidget, ui->regWidget, ui->settingWidget})
        each->setStyleSheet(each == tab ? kSelectedTab : kNormalTab);
    ui->stackedWidget->setCurrentIndex(page);
}

void LiveLogin::on_loginWidget_clicked()
{
    showTab(ui->loginWidget, 0);
}

void LiveLogin::on_regWidget_clicked()
{
    // The registration fields are cleared each time the tab is opened, so a half-filled form does
    // not survive a switch.
    ui->regPhone->clear();
    ui->regPassWd->clear();
    ui->reg2PassWd->clear();
    ui->regAuthCode->clear();
    ui->regUser->clear();
    showTab(ui->regWidget, 1);
}

void LiveLogin::on_downWidget_clicked()
{
    showTab(ui->downWidget, 2);
}

void LiveLogin::on_settingWidget_clicked()
{
    showTab(ui->settingWidget, 3);
}

void LiveLogin::setSignInEnabled(bool enabled)
{
    ui->user->setEnabled(enabled);
    ui->password->setEnabled(enabled);
    ui->forgetPassWd->setEnabled(enabled);
    ui->Login->setEnabled(enabled);
    // repaint paints at once, so the disabled state shows before the request goes out.
    repaint();
}

void LiveLogin::on_Login_clicked()
{
    ui->message->clear();
    if (ui->user->text().isEmpty()) {
        ui->message->setText(QStringLiteral("请输入用户名"));
        return;
    }
    if (ui->password->text().isEmpty()) {
        ui->message->setText(QStringLiteral("请输入密码"));
        return;
    }

    // The fields stay disabled and the busy cursor stays pushed until slotLoginPostFinished
    // restores both.
    setSignInEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    // Made on first use and reused, so the connection is made only once however often the button
    // is clicked.
    if (!m_loginPost) {
        m_loginPost = new PostDataJson(PostDataJson::Call::Query);
        connect(m_loginPost, &PostDataJson::postJsonFinished, this,
                &LiveLogin::slotLoginPostFinished);
    }
    const QJsonObject body{{QStringLiteral("user_name"), ui->user->text()},
                           {QStringLiteral("user_password"), ui->password->text()}};
    SmsCodeForm::post(m_loginPost, PlatformPaths::kLogin, body);
}

void LiveLogin::slotLoginPostFinished(QNetworkReply* reply)
{
    // reply may be null, so only a real reply has its error logged.
    if (reply)
        LOG_DEBUG << reply->error();
    // Controls and cursor come back before any outcome is judged, so every path below leaves them
    // restored.
    setSignInEnabled(true);
    QApplication::restoreOverrideCursor();

    const PlatformReply envelope(reply);
    // A reply that is not JSON is shown as a network problem; a JSON reply without success is
    // shown as wrong credentials.
    if (!envelope.isJson()) {
        ui->message->setText(QStringLiteral("网络异常"));
        return;
    }
    LOG_DEBUG << envelope.codeValue();
    if (!envelope.isSuccess()) {
        ui->message->setText(QStringLiteral("用户名或密码错误"));
        return;
    }
    LOG_DEBUG << "login success";
    if (!envelope.hasData())
        return;
    // A success without a session token signs nobody in: every later request would go out
    // without one. Like a success without data, it ends here.
    const QJsonValue token = envelope.data().value(KEY_TOKEN);
    if (!token.isString() || token.toString().isEmpty()) {
        LOG_DEBUG << "login reply without a token";
        return;
    }

    // The data reaches UserData only after the token check, so a session without a token is never
    // kept.
    UserData::getInstance()->setJsonObject(envelope.data());
    // Runs only after a confirmed sign-in, so a password that failed is never remembered.
    storeCredentials();
    emit loginSuccessed();
}

// The password is kept only while the remember box is checked, protected for the current user;
// a sign-in with the box unchecked removes a password kept earlier. Protecting it asks the
// Secret Service, which may take its time: the sign-in goes on meanwhile, and the password is
// written when the service has answered, unless a later sign-in has decided otherwise.
void LiveLogin::storeCredentials()
{
    QSettings reg = platform::registry(REG_PATH);
    // The user name is saved whether or not the password is kept.
    reg.setValue(REG_USER, ui->user->text());
    // Every call takes a new round, an unchecked one too. Example: a sign-in with the box checked
    // takes round 1, a second one unchecked takes round 2; when round 1's answer arrives it sees 2
    // and writes nothing.
    const int round = ++m_storeRound;
    if (!ui->checkBox_savePwd->isChecked()) {
        reg.remove(REG_PASSWD);
        return;
    }
    platform::protectData(ui->password->text().toUtf8(), this,
                          [this, round](const platform::ProtectedData& sealed) {
        if (round != m_storeRound)
            return;
        if (sealed.ok) {
            // Base64 turns the binary blob into a Latin-1 string the registry can hold;
            // restoreCredentials decodes it again.
            platform::registry(REG_PATH).setValue(REG_PASSWD, QString::fromLatin1(sealed.data.toBase64()));
        } else {
            // A password kept earlier stays as it is: it opens again once the service is back.
            LOG_DEBUG << "password not remembered:" << sealed.error;
            showPasswordNotKept();
        }
    });
}

void LiveLogin::showPasswordNotKept()
{
    // setChecked does not emit clicked, so the stored remember flag keeps its value; only a click
    // by the user changes it.
    ui->checkBox_savePwd->setChecked(false);
    m_savePwdMessage->setText(kPasswordNotKept);
    m_savePwdMessage->show();
}

// The user name is filled at once; the password when the Secret Service has opened it, unless
// the user has typed one meanwhile.
void LiveLogin::restoreCredentials()
{
    QSettings reg = platform::registry(REG_PATH);
    bool ok = false;
    // A missing or non-numeric flag counts as off, like 0, and then neither name nor password is
    // filled.
    if (reg.value(REG_IS_SAVE_PWD).toInt(&ok) == 0 || !ok)
        return;
    ui->checkBox_savePwd->setChecked(true);
    ui->user->setText(reg.value(REG_USER).toString());

    const QString stored = reg.value(REG_PASSWD).toString();
    if (stored.isEmpty())
        return;
    // Strict decoding: a damaged value is rejected rather than handed to the service as part of a
    // blob.
    const auto blob = QByteArray::fromBase64Encoding(stored.toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!blob) {
        LOG_DEBUG << "remembered password is not Base64";
        return;
    }
    platform::unprotectData(*blob, this, [this](const platform::ProtectedData& opened) {
        if (opened.ok) {
            // A password typed while the service was answering is not overwritten.
            if (ui->password->text().isEmpty())
                ui->password->setText(QString::fromUtf8(opened.data));
            return;
        }
        LOG_DEBUG << "remembered password does not unprotect:" << opened.error;
        // No key yet, or a blob the key does not open: nothing to restore, and nothing wrong
        // with the service.
        if (opened.failure == platform::ProtectionFailure::Unavailable)
            showPasswordNotKept();
    });
}

void LiveLogin::on_checkBox_savePwd_clicked(bool checked)
{
    m_savePwdMessage->hide();
    // Stored as 1 or 0, which restoreCredentials reads back with toInt.
    platform::registry(REG_PATH).setValue(REG_IS_SAVE_PWD, checked ? 1 : 0);
}

void LiveLogin::on_forgetPassWd_clicked()
{
    // exec is modal and blocks until the reset dialog closes; the dialog ends with this scope.
    ForgetPwdDialog dialog(nullptr);
    dialog.exec();
}

void LiveLogin::on_httpServerLineEdit_textChanged(const QString& text)
{
    SettingData::getInstance().setHttpServer(text);
}

void LiveLogin::on_pushButton_clicked()
{
    SmsCodeForm::sendCode(ui->messageLabel, ui->regPhone->text(), m_phonePost, m_timer,
                          m_countdown, ui->pushButton);
}

void LiveLogin::onOutTimer()
{
    SmsCodeForm::tick(m_timer, m_countdown, ui->pushButton);
}

void LiveLogin::slotPostPhoneFinished(QNetworkReply* reply)
{
    SmsCodeForm::readSmsId(reply, &m_smsId,
                           [](const QString& line) { LOG_DEBUG << qPrintable(line); });
}

void LiveLogin::on_btnReg_clicked()
{
    LOG_DEBUG;
    ui->messageLabel->clear();
    // An empty account name is checked first; the other four fields follow the same rules as the
    // reset dialog.
    const QString error = ui->regUser->text().isEmpty()
        ? QStringLiteral("请输入账号")
        : SmsCodeForm::accountError(ui->regPhone->text(), ui->regPassWd->text(),
                                    ui->reg2PassWd->text(), ui->regAuthCode->text());
    if (!error.isEmpty()) {
        ui->messageLabel->setText(error);
        return;
    }
    const QJsonObject userMain{{QStringLiteral("user_name"), ui->regUser->text()},
                               {QStringLiteral("user_phone"), ui->regPhone->text()},
                               {QStringLiteral("user_password"), ui->regPassWd->text()}};
    // Registration goes through m_pwdPost, so its reply arrives in slotPostPwdFinished.
    SmsCodeForm::post(m_pwdPost, PlatformPaths::kRegister,
                      {{QStringLiteral("user_main"), userMain},
                       {QStringLiteral("sms_main"),
                        SmsCodeForm::smsMain(m_smsId, ui->regAuthCode->text())}});
}

void LiveLogin::slotPostPwdFinished(QNetworkReply* reply)
{
    const PlatformReply envelope(reply);
    // A failed registration, or a success without data, shows nothing; only success with data
    // shows the message.
    if (!envelope.isSuccess())
        return;
    LOG_DEBUG << "send reg success";
    if (!envelope.hasData())
        return;
    LOG_DEBUG;
    ui->messageLabel->setText(QStringLiteral("注册成功"));
}

void LiveLogin::on_iPhone_clicked()
{
    LOG_DEBUG;
    ui->iPhone->setStyleSheet(kSelectedStore);
    ui->android->setStyleSheet(kNormalStore);
    // Each store button swaps the two styles and the download image.
    ui->label_downloadImg->setPixmap(QPixmap(QStringLiteral(":/images/img/ios_apple.png")));
}

void LiveLogin::on_android_clicked()
{
    LOG_DEBUG;
    ui->android->setStyleSheet(kSelectedStore);
    ui->iPhone->setStyleSheet(kNormalStore);
    ui->label_downloadImg->setPixmap(QPixmap(QStringLiteral(":/images/img/android.png")));
}
