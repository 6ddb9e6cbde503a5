#pragma once
// The picture fetch of cards and adverts: a GET of an http or https address, and the reply
// turned into a picture.

#include <QString>

class PostDataUrlencoded;
class QNetworkReply;
class QPixmap;

class PictureRequest
{
public:
    // Starts the GET of url on request; any other scheme (or no address) is ignored with a
    // log line. Returns whether a request went out.
    static bool start(PostDataUrlencoded* request, const QString& url);
    // Loads the reply's body into picture when the reply was delivered whole (ReplyGuard) and
    // holds a picture that PostDataUrlencoded::loadPicture takes (PNG, JPEG, GIF or BMP within
    // its bounds, scaled down to what a page shows); otherwise the picture is left as it was
    // and the failure is logged. Releases the reply later.
    static bool read(QNetworkReply* reply, QPixmap* picture);
};
