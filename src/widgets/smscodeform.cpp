/*
 * Static helpers that drive the SMS-code fields of a form the caller owns: validators on its line
 * edits, checks that return the first message to show, the code request, and a countdown kept in
 * the caller's int and timer. sendCode sets the countdown, and the caller's timer then calls tick
 * each second until the button is enabled again. post is the one way requests leave, and readSmsId
 * takes from the reply the id that smsMain later sends back with the code.
 */
#include "smscodeform.h"

#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"

#include "postdatajson.h"
#include "settingdata.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

const int kCountdownSeconds = 60;

void setRule(QLineEdit* field, const QString& pattern, int maxLength)
{
    // The validator is parented to the field, so it is destroyed with it.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), field));
    field->setMaxLength(maxLength);
}

QString countdownText(int seconds)
{
    return QStringLiteral("重新发送:%1S").arg(seconds);
}

} // namespace

void SmsCodeForm::setInputRules(QLineEdit* phone, QLineEdit* password, QLineEdit* confirm,
                                QLineEdit* code)
{
    const QString digits = QStringLiteral("[0-9]+$");
    const QString lettersDigits = QStringLiteral("[a-zA-Z0-9]+$");
    setRule(phone, digits, 11);
    setRule(password, lettersDigits, 16);
    setRule(confirm, lettersDigits, 16);
    setRule(code, lettersDigits, 6);
}

QString SmsCodeForm::phoneError(const QString& phone)
{
    if (phone.isEmpty())
        return QStringLiteral("请输入手机号");
    // Only the length is checked here; the digits-only rule comes from the validator set by
    // setInputRules.
    if (phone.length() != 11)
        return QStringLiteral("手机号输入不正确");
    return QString();
}

QString SmsCodeForm::accountError(const QString& phone, const QString& password,
                                  const QString& confirm, const QString& code)
{
    const QString error = phoneError(phone);
    if (!error.isEmpty())
        return error;
    // Only the length and the match with the confirmation are checked here. The code is only
    // checked for presence, not for its length.
    if (password.length() < 8)
        return QStringLiteral("密码最少为8个字符");
    if (password != confirm)
        return QStringLiteral("两次输入密码不同");
    if (code.isEmpty())
        return QStringLiteral("请输入验证码");
    return QString();
}

void SmsCodeForm::sendCode(QLabel* message, const QString& phone, PostDataJson* request,
                           QTimer* timer, int& countdown, QPushButton* button)
{
    message->clear();
    const QString error = phoneError(phone);
    if (!error.isEmpty()) {
        message->setText(error);
        return;
    }
    post(request, PlatformPaths::kSmsCode,
         QJsonObject{{QStringLiteral("sms_main"),
                      QJsonObject{{QStringLiteral("sms_phone"), phone}}}});

    // The countdown runs whatever the reply says.
    countdown = kCountdownSeconds;
    button->setEnabled(false);
    button->setText(countdownText(countdown));
    timer->start(1000);
}

QJsonObject SmsCodeForm::smsMain(const QString& smsId, const QString& code)
{
    return QJsonObject{{QStringLiteral("sms_id"), smsId}, {QStringLiteral("sms_code"), code}};
}

void SmsCodeForm::tick(QTimer* timer, int& countdown, QPushButton* button)
{
    // Stops on the tick after the button shows 1. sendCode shows 60, the ticks show 59 down to 1,
    // and the sixtieth tick re-enables the button.
    if (countdown < 2) {
        timer->stop();
        button->setEnabled(true);
        button->setText(QStringLiteral("发送验证码"));
        return;
    }
    --countdown;
    button->setText(countdownText(countdown));
}

void SmsCodeForm::post(PostDataJson* request, const QString& path, const QJsonObject& body)
{
    // Plain concatenation of the server base and path, with no separator added.
    request->m_url = SettingData::getInstance().getHttpServer() + path;
    request->m_data = QJsonDocument(body).toJson(QJsonDocument::Indented);
    request->start();
}

void SmsCodeForm::readSmsId(QNetworkReply* reply, QString* smsId, const LogLine& log)
{
    const PlatformReply envelope(reply);
    // A failed reply returns before anything is logged, leaving smsId unchanged.
    if (!envelope.isSuccess())
        return;
    log(QStringLiteral("send auth code success"));
    if (!envelope.hasData())
        return;
    *smsId = envelope.data().value(QStringLiteral("sms_id")).toString();
    log(*smsId);
}
