#pragma once
// Fetches a picture from an absolute URL (a GET without a body) and announces the reply
// through postJsonFinished(). The owner releases each reply with deleteLater().

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class PostDataUrlencoded : public QObject
{
    Q_OBJECT
public:
    PostDataUrlencoded();

    void start();

    QString m_url;
    QByteArray m_data; // never sent

signals:
    void postJsonFinished(QNetworkReply* reply);
    void signalFinishedPost();

private slots:
    void slotPostFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager;
};
