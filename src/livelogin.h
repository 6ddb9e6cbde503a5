#pragma once
// The sign-in window: four tabs (sign-in, app download, registration, server setting) over a
// stack of pages. A successful sign-in fills the session state, stores the credentials and
// emits loginSuccessed(). Only the sign-in and settings tabs are shown.

#include <QNetworkReply>
#include <QString>
#include <QWidget>

class PostDataJson;
class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class LiveLogin;
}

class LiveLogin : public QWidget
{
    Q_OBJECT
public:
    explicit LiveLogin(QWidget* parent = nullptr);
    ~LiveLogin() override;

signals:
    void loginSuccessed();

public slots:
    virtual void slotPostPhoneFinished(QNetworkReply* reply);
    virtual void slotPostPwdFinished(QNetworkReply* reply);

private slots:
    void on_loginWidget_clicked();
    void on_regWidget_clicked();
    void on_downWidget_clicked();
    void on_settingWidget_clicked();
    void on_Login_clicked();
    void on_checkBox_savePwd_clicked(bool checked);
    void slotLoginPostFinished(QNetworkReply* reply);
    void on_forgetPassWd_clicked();
    void on_httpServerLineEdit_textChanged(const QString& text);

    // registration and app-download pages
    void on_pushButton_clicked();
    void on_btnReg_clicked();
    void onOutTimer();
    void on_iPhone_clicked();
    void on_android_clicked();

private:
    void showTab(QPushButton* tab, int page);
    void setSignInEnabled(bool enabled);
    void restoreCredentials();
    void storeCredentials();
    void showPasswordNotKept();

    Ui::LiveLogin* ui;
    PostDataJson* m_loginPost = nullptr;
    QTimer* m_timer;
    int m_countdown = 60;
    PostDataJson* m_phonePost;
    PostDataJson* m_pwdPost;
    QString m_smsId;
    QLabel* m_savePwdMessage = nullptr;
    int m_storeRound = 0; // the sign-in whose choice about the password holds
};
