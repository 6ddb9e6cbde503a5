#pragma once
// The picture fetch of cards and adverts: a GET of an http or https address (its reply is
// turned into a picture by a PictureDecoder).

#include <QString>

class PostDataUrlencoded;

class PictureRequest
{
public:
    // Starts the GET of url on request; any other scheme (or no address) is ignored with a
    // log line. Returns whether a request went out.
    static bool start(PostDataUrlencoded* request, const QString& url);
};
