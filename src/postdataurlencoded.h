#pragma once
// Fetches a picture from an absolute URL (a GET without a body) and announces the reply
// through postJsonFinished(). The owner releases each reply with deleteLater(). Only http and
// https addresses are fetched, anew at every start; the reply is bounded like every platform
// reply (ReplyGuard).

#include <QByteArray>
#include <QObject>
#include <QString>

class QImage;
class QNetworkAccessManager;
class QNetworkReply;

class PostDataUrlencoded : public QObject
{
    Q_OBJECT
public:
    // A picture larger than this is decoded scaled down to fit in it: twice the largest
    // picture any page shows (512 x 288).
    static constexpr int kShownWidth = 1024;
    static constexpr int kShownHeight = 576;

    PostDataUrlencoded();

    void start();

    // Decodes a fetched picture; a null image when it is refused or does not decode (logged).
    // Only PNG, JPEG, GIF and BMP are decoded, the format told by the bytes themselves (never
    // by a name or a content type); a picture over the bounds of PictureBounds is refused from
    // its header, and a JPEG of too many scans from its markers, before any pixel is decoded; one
    // larger than the shown size is decoded scaled down (aspect ratio kept). The body itself
    // is already capped at 8 MiB while it arrives. Touches nothing but its arguments, so that
    // it may run on any thread (PictureDecoder runs it off the GUI thread). Use it after
    // ReplyGuard::delivered().
    static QImage decodePicture(const QByteArray& bytes);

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
