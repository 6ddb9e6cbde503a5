#pragma once
// Sets a new password with the account's phone number and an SMS code. Closes three seconds
// after the success message has been acknowledged.

#include <QDialog>
#include <QNetworkReply>
#include <QString>

class PostDataJson;
class QAbstractButton;
class QTimer;

namespace Ui {
class ForgetPwdDialog;
}

class ForgetPwdDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ForgetPwdDialog(QWidget* parent = nullptr);
    ~ForgetPwdDialog() override;

public slots:
    virtual void slotPostPhoneFinished(QNetworkReply* reply);
    virtual void slotPostPwdFinished(QNetworkReply* reply);

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_pushButton_clicked();
    void onOutTimer();

private:
    Ui::ForgetPwdDialog* ui;
    QTimer* m_timer;
    int m_countdown = 60;
    PostDataJson* m_phonePost;
    PostDataJson* m_pwdPost;
    QString m_smsId;
};
