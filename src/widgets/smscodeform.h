#pragma once
// What the registration page and the password-reset dialog share: the input rules of the
// phone, password and code fields, their checks, the SMS-code request with the code button's
// one-minute countdown, and the posting of a JSON body to a platform path.

#include <QJsonObject>
#include <QString>

#include <functional>

class PostDataJson;
class QLabel;
class QNetworkReply;
class QLineEdit;
class QPushButton;
class QTimer;

class SmsCodeForm
{
public:
    // Digits only and at most 11 for the phone; ASCII letters and digits for the rest,
    // at most 16 for the passwords and 6 for the code.
    static void setInputRules(QLineEdit* phone, QLineEdit* password, QLineEdit* confirm,
                              QLineEdit* code);

    // The first failing check of phone, new password, its confirmation and the code.
    static QString accountError(const QString& phone, const QString& password,
                                const QString& confirm, const QString& code);

    // The code button: clears the message, checks the phone number (showing what is wrong),
    // posts {"sms_main": {"sms_phone": phone}} to "/sms/main/send" and starts the countdown.
    static void sendCode(QLabel* message, const QString& phone, PostDataJson* post,
                         QTimer* timer, int& countdown, QPushButton* button);
    // The "sms_main" member of a registration or reset body.
    static QJsonObject smsMain(const QString& smsId, const QString& code);

    // One second of the countdown: the button shows the seconds left, and is enabled again
    // 60 s after the click.
    static void tick(QTimer* timer, int& countdown, QPushButton* button);

    // An SMS-code reply (released here): on success logs so and, when "data" is an object,
    // takes its "sms_id" into smsId (empty when it has none) and logs the id. Any other reply
    // leaves smsId as it was. log writes one line with the caller's log prefix.
    using LogLine = std::function<void(const QString& line)>;
    static void readSmsId(QNetworkReply* reply, QString* smsId, const LogLine& log);

    // Posts body (indented JSON) to the server base URL followed by path.
    static void post(PostDataJson* post, const QString& path, const QJsonObject& body);

private:
    // The message for a phone number that cannot be used, empty when it can.
    static QString phoneError(const QString& phone);
};
