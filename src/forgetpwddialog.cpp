/*
 * Drives the password-reset dialog through the SmsCodeForm helpers. The send button posts the
 * phone number through m_phonePost and starts the countdown held in m_countdown on m_timer; the
 * phone reply stores m_smsId. Ok checks the four fields and posts the reset through m_pwdPost with
 * that id and the typed code. The two PostDataJson objects are kept apart so that each reply
 * reaches its own slot.
 */
#include "forgetpwddialog.h"
#include "ui_forgetpwddialog.h"

#include "logprefix.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "widgets/smscodeform.h"

#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Counted from the moment the success box is closed.
const int kCloseDelayMs = 3000;

} // namespace

ForgetPwdDialog::ForgetPwdDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ForgetPwdDialog)
    , m_timer(new QTimer(this))
    , m_phonePost(new PostDataJson)
    , m_pwdPost(new PostDataJson)
{
    ui->setupUi(this);
    // The same input rules the registration form applies to its four fields.
    SmsCodeForm::setInputRules(ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3, ui->lineEdit_4);
    ui->messageLabel->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;color:red;font-size:14px;font-family:宋体;}"));
    connect(m_timer, &QTimer::timeout, this, &ForgetPwdDialog::onOutTimer);
    connect(m_phonePost, &PostDataJson::postJsonFinished, this,
            &ForgetPwdDialog::slotPostPhoneFinished);
    connect(m_pwdPost, &PostDataJson::postJsonFinished, this,
            &ForgetPwdDialog::slotPostPwdFinished);
}

ForgetPwdDialog::~ForgetPwdDialog()
{
    // The two posters were made without a parent and are deleted here; the timer is a child of the
    // dialog and goes with it.
    delete m_phonePost;
    delete m_pwdPost;
    delete ui;
}

void ForgetPwdDialog::on_pushButton_clicked()
{
    SmsCodeForm::sendCode(ui->messageLabel, ui->lineEdit->text(), m_phonePost, m_timer,
                          m_countdown, ui->pushButton);
}

void ForgetPwdDialog::onOutTimer()
{
    SmsCodeForm::tick(m_timer, m_countdown, ui->pushButton);
}

void ForgetPwdDialog::slotPostPhoneFinished(QNetworkReply* reply)
{
    SmsCodeForm::readSmsId(reply, &m_smsId,
                           [](const QString& line) { LOG_DEBUG << qPrintable(line); });
}

void ForgetPwdDialog::on_buttonBox_clicked(QAbstractButton* button)
{
    LOG_DEBUG;
    // Any button but Ok closes the dialog without sending anything.
    if (button != ui->buttonBox->button(QDialogButtonBox::Ok)) {
        reject();
        return;
    }
    ui->messageLabel->clear();
    // accountError returns an empty string when all four fields pass; otherwise its message is
    // shown and nothing is posted.
    const QString error = SmsCodeForm::accountError(ui->lineEdit->text(), ui->lineEdit_2->text(),
                                                    ui->lineEdit_3->text(),
                                                    ui->lineEdit_4->text());
    if (!error.isEmpty()) {
        ui->messageLabel->setText(error);
        return;
    }
    const QJsonObject userMain{{QStringLiteral("user_phone"), ui->lineEdit->text()},
                               {QStringLiteral("user_password"), ui->lineEdit_2->text()}};
    // m_smsId is whatever the last phone reply stored, and stays empty when no code was requested.
    SmsCodeForm::post(m_pwdPost, PlatformPaths::kResetPassword,
                      {{QStringLiteral("user_main"), userMain},
                       {QStringLiteral("sms_main"),
                        SmsCodeForm::smsMain(m_smsId, ui->lineEdit_4->text())}});
}

void ForgetPwdDialog::slotPostPwdFinished(QNetworkReply* reply)
{
    const PlatformReply envelope(reply);
    // A failed reset, or a success without data, shows nothing and leaves the dialog open.
    if (!envelope.isSuccess())
        return;
    LOG_DEBUG << "send pwd success";
    if (!envelope.hasData())
        return;
    LOG_DEBUG;
    QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("密码修改成功"),
                             QMessageBox::Ok);
    // The close is counted from the moment the message has been acknowledged.
    QTimer::singleShot(kCloseDelayMs, this, &QDialog::accept);
}
