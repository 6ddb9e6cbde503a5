#include "downloadresponsepolicy.h"

DownloadResponsePolicy::Decision DownloadResponsePolicy::decide(const DownloadResponse& response, const OnDisk& disk)
{
    Decision decision;
    if (!response.encoding.isEmpty()) {
        // A body that comes compressed or otherwise encoded all the same is not the file.
        decision.reason = QStringLiteral("the body is encoded (%1), not the file itself")
                              .arg(QString::fromLatin1(response.encoding.left(40)));
        return decision;
    }
    const DownloadResponse::Range& range = response.range;
    if (response.status == 206 && range.valid && range.first == disk.offset)
        decision = rest(response, disk);
    else if (response.status == 200)
        decision = { disk.offset > 0 && response.length >= 0 ? WriteWhole : Write, response.length, QString() };
    else if (response.status == 416 && range.valid && range.first < 0 && range.total >= 0 && disk.size >= 0
             && disk.offset > 0)
        decision = nothingLeft(response, disk);
    if (decision.action == Write && decision.total < 0) {
        // It could never be finished: no size to compare the bytes on disk with.
        decision.action = Refuse;
        decision.reason = QStringLiteral("no size announced");
    }
    return decision;
}

DownloadResponsePolicy::Decision DownloadResponsePolicy::rest(const DownloadResponse& response, const OnDisk& disk)
{
    const DownloadResponse::Range& range = response.range;
    const qint64 total = range.total >= 0 ? range.total : (response.length >= 0 ? disk.offset + response.length : -1);
    const bool otherTotal = disk.total > 0 && total >= 0 && total != disk.total;
    // The rest of a file whose bytes on disk had a validator must carry the same: a range
    // without one may be of another version.
    const bool otherVersion = !disk.validator.isEmpty() && response.validator != disk.validator;
    if (disk.offset > 0 && (otherTotal || otherVersion))
        return { StartOver, total, QStringLiteral("the file changed (%1 bytes, was %2)").arg(total).arg(disk.total) };
    return { Write, total, QString() };
}

DownloadResponsePolicy::Decision DownloadResponsePolicy::nothingLeft(const DownloadResponse& response,
                                                                     const OnDisk& disk)
{
    // The bytes on disk are the whole file only when they are of the version the server has
    // now; when the server's file is not longer than they are, or of another size than
    // recorded, it is fetched again. A server that says it has more of the same file and sends
    // none of it is refused. A reply without a validator is taken as of the same version when
    // the record's size is the server's.
    const qint64 total = response.range.total;
    const bool sameVersion = !disk.validator.isEmpty() && response.validator == disk.validator;
    const bool otherTotal = disk.total > 0 && total != disk.total;
    const bool recordedSize = response.validator.isEmpty() && disk.total > 0 && !otherTotal;
    if ((sameVersion || recordedSize) && !otherTotal && total == disk.size)
        return { Complete, total, QString() };
    if (total <= disk.offset || otherTotal)
        return { StartOver, -1,
                 QStringLiteral("nothing from byte %1 of a file of %2 bytes (was %3, %4 version)")
                     .arg(disk.offset)
                     .arg(total)
                     .arg(disk.total)
                     .arg(sameVersion ? QStringLiteral("same") : QStringLiteral("another or unknown")) };
    return { Refuse, -1, QString() };
}
