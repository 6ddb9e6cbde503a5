#pragma once
// The session state: what the login reply says about the signed-in user, and the avatar.

#include <QJsonObject>
#include <QObject>
#include <QPixmap>
#include <QString>

class QNetworkReply;
class PictureDecoder;
class PostDataUrlencoded;

class UserData : public QObject
{
    Q_OBJECT
public:
    static UserData* getInstance();

    explicit UserData(QObject* parent = nullptr);
    ~UserData() override;

    void setJsonObject(const QJsonObject& data);
    void setUserImg(const QString& url);

    QString m_token;
    QString m_userId;
    QString m_userName;
    QString m_userRealname;
    QString m_userPhone;
    QString m_smName;
    QString m_cmName;
    QString m_userRoleId;
    QString m_userImg;
    QPixmap* m_userPixmap;
    PostDataUrlencoded* m_avatarRequest;
    PictureDecoder* m_avatarDecoder;
    bool m_roleFlag = false;

signals:
    // The avatar picture has arrived and is now in m_userPixmap.
    void avatarChanged(const QPixmap& avatar);

public slots:
    virtual void slotPostFinished(QNetworkReply* reply);

private:
    static UserData* s_instance;
};
