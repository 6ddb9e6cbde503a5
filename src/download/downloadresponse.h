#pragma once
// What a response to a download's request says of its body, read from its headers: the status,
// the range it sends ("Content-Range"), the length of its body, the validator of the file's
// version (a strong ETag, else Last-Modified: what "If-Range" can compare) and whether the body
// comes encoded. Parsing only: what the transfer does with it is DownloadResponsePolicy's.

#include <QByteArray>

class QNetworkReply;

class DownloadResponse
{
public:
    struct Range
    {
        bool valid = false;
        qint64 first = -1; // -1 for "bytes */total"
        qint64 total = -1; // -1 for an unknown total ("/*")
    };

    int status = 0;
    Range range;
    qint64 length = -1;     // the Content-Length, -1 when none is announced
    QByteArray validator;   // empty when there is none
    QByteArray encoding;    // the Content-Encoding when the body is not the file as it is, else empty

    static DownloadResponse of(const QNetworkReply* reply);
    // "bytes first-last/total", "bytes */total" or "bytes first-last/*"; not valid otherwise.
    static Range parseRange(const QByteArray& header);
    // A strong ETag, else Last-Modified.
    static QByteArray validatorOf(const QByteArray& etag, const QByteArray& lastModified);
};
