/*
 * Reads the status and headers of a download reply into a DownloadResponse. Content-Range is
 * parsed into a Range, and a validator is picked for If-Range.
 */
#include "downloadresponse.h"

#include "net/replyguard.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

DownloadResponse DownloadResponse::of(const QNetworkReply* reply)
{
    DownloadResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.range = parseRange(reply->rawHeader("Content-Range"));
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A reply without Content-Length gives -1.
    response.length = length.isValid() ? length.toLongLong() : -1;
    response.validator = validatorOf(reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"));
    // The encoding is kept only when ReplyGuard reports the body as encoded.
    if (ReplyGuard::isEncoded(reply))
        response.encoding = reply->rawHeader("Content-Encoding");
    return response;
}

DownloadResponse::Range DownloadResponse::parseRange(const QByteArray& header)
{
    static const QRegularExpression rule(QStringLiteral("^bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = rule.match(QString::fromLatin1(header).trimmed());
    Range range;
    if (!m.hasMatch())
        return range;
    range.valid = true;
    if (!m.captured(1).isEmpty())
        range.first = m.captured(1).toLongLong();
    if (m.captured(3) != QLatin1String("*"))
        range.total = m.captured(3).toLongLong();
    return range;
}

QByteArray DownloadResponse::validatorOf(const QByteArray& etag, const QByteArray& lastModified)
{
    // A weak ETag (starting with "W/") falls back to Last-Modified, which may itself be empty.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return lastModified;
}
