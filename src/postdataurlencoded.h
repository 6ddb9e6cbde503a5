#pragma once
// Fetches a picture from an absolute URL (a GET without a body) and announces the reply
// through postJsonFinished(). The owner releases each reply with deleteLater(). Only http and
// https addresses are fetched, each once a session (PictureCache); the reply is bounded like
// every platform reply (ReplyGuard).

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;
class QPixmap;

class PostDataUrlencoded : public QObject
{
    Q_OBJECT
public:
    PostDataUrlencoded();

    void start();

    // Decodes a fetched picture into *picture, which a failure leaves as it was. Pictures over
    // 4096 x 4096 pixels are refused from their header, before any pixel is decoded (the body
    // itself is already capped at 8 MiB while it arrives). Use it after ReplyGuard::delivered().
    static bool loadPicture(const QByteArray& bytes, QPixmap* picture);

    QString m_url;
    QByteArray m_data; // never sent

signals:
    void postJsonFinished(QNetworkReply* reply);
    void signalFinishedPost();

private slots:
    void slotPostFinished(QNetworkReply* reply);
};
