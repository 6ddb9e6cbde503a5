#pragma once
// A download asks for the file's own bytes ("Accept-Encoding: identity"): its offsets and its
// total are those of the file on disk. A body that comes compressed or otherwise encoded all
// the same is not the file and is never written.

#include <QByteArray>
#include <QByteArrayList>
#include <QNetworkReply>

class IdentityBody
{
public:
    // The codings of the body other than identity (and, for the transfer, chunked); empty for
    // the file's own bytes.
    static QByteArray foreignCoding(const QNetworkReply* reply)
    {
        const QByteArrayList foreign = codingsBesides(reply->rawHeader("Content-Encoding"), {})
                                          + codingsBesides(reply->rawHeader("Transfer-Encoding"), {"chunked"});
        return foreign.isEmpty() ? QByteArray() : foreign.join(", ");
    }

private:
    static QByteArrayList codingsBesides(const QByteArray& header, const QByteArrayList& allowed)
    {
        QByteArrayList foreign;
        for (const QByteArray& part : header.split(',')) {
            const QByteArray coding = part.trimmed().toLower();
            if (!coding.isEmpty() && coding != "identity" && !allowed.contains(coding))
                foreign << coding;
        }
        return foreign;
    }
};
