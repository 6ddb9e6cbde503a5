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
    // No picture with a side over this, or with more pixels than this, is decoded.
    static constexpr int kMaxPictureSide = 4096;
    static constexpr qint64 kMaxPicturePixels = qint64(4096) * 4096;
    // A GIF or BMP is decoded whole before it could be scaled: it may have no more pixels.
    static constexpr qint64 kMaxWholePicturePixels = qint64(2048) * 2048;
    // A picture larger than this is decoded scaled down to fit in it: twice the largest
    // picture any page shows (512 x 288).
    static constexpr int kShownWidth = 1024;
    static constexpr int kShownHeight = 576;
    // A JPEG of more scans than this is refused from its markers: the encoders write 10 or so
    // for a progressive picture, and every scan is one more pass over all of its pixels.
    static constexpr int kMaxJpegScans = 100;

    PostDataUrlencoded();

    void start();

    // Decodes a fetched picture; a null image when it is refused or does not decode (logged).
    // Only PNG, JPEG, GIF and BMP are decoded, the format told by the bytes themselves (never
    // by a name or a content type); a picture over the bounds above is refused from its
    // header, and a JPEG of too many scans from its markers, before any pixel is decoded; one
    // larger than the shown size is decoded scaled down (aspect ratio kept). The body itself
    // is already capped at 8 MiB while it arrives. Touches nothing but its arguments, so that
    // it may run on any thread (PictureDecoder runs it off the GUI thread). Use it after
    // ReplyGuard::delivered().
    static QImage decodePicture(const QByteArray& bytes);
    // The number of scans of a JPEG as its markers tell, counted no further than past limit.
    static int jpegScans(const QByteArray& bytes, int limit);
    // The image format the bytes begin as ("png", "jpeg", "gif" or "bmp"), else empty.
    static QByteArray pictureFormat(const QByteArray& bytes);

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
