/*
 * Holds one list entry with cached "HH:mm:ss" texts for its position and duration, rebuilt
 * whenever either length is set. write() streams the record fields in order. read() parses them
 * back and checks each string's length prefix against the bytes left before reading any of it.
 */
#include "playlistitem.h"

#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QTime>

namespace {

QString clockText(qint64 ms)
{
    // QTime wraps at midnight, so 3,723,000 ms gives "01:02:03".
    return QTime(0, 0, 0).addMSecs(static_cast<qint32>(ms)).toString(QStringLiteral("HH:mm:ss"));
}

// A string as the data stream stores it, checked against the bytes that are left.
bool readString(QDataStream& in, QString* text)
{
    QIODevice* device = in.device();
    quint32 bytes = 0;
    // The length prefix is four bytes.
    if (device->bytesAvailable() < 4)
        return false;
    in >> bytes;
    // This length is QDataStream's marker for a null QString.
    if (bytes == 0xFFFFFFFFu) {
        *text = QString();
        return true;
    }
    // UTF-16 needs an even byte count. Checking the count against the bytes present means a huge
    // prefix fails before anything is allocated.
    if ((bytes & 1u) || bytes > device->bytesAvailable())
        return false;
    const QByteArray raw = device->read(bytes);
    if (raw.size() != static_cast<int>(bytes))
        return false;
    QString result(static_cast<int>(bytes / 2), Qt::Uninitialized);
    const auto* units = reinterpret_cast<const uchar*>(raw.constData());
    for (int i = 0; i < result.size(); ++i)
        result[i] = QChar(static_cast<ushort>(units[2 * i] << 8 | units[2 * i + 1]));
    *text = result;
    return true;
}

} // namespace

PlayListItem::PlayListItem() = default;

void PlayListItem::setLastPosition(qint64 ms)
{
    mLastPosition = ms;
    mLastPositionText = clockText(ms);
}

void PlayListItem::setDuration(qint64 ms)
{
    mDuration = ms;
    mDurationText = clockText(ms);
}

QString PlayListItem::titleFor(const QString& url)
{
    if (!url.contains(QLatin1String("://")) || url.startsWith(QLatin1String("file://")))
        return QFileInfo(url).fileName();
    return url;
}

void PlayListItem::write(QDataStream& out) const
{
    out << mUrl << mTitle << mDuration << mLastPosition << mTag;
}

bool PlayListItem::read(QDataStream& in)
{
    QString url;
    QString title;
    if (!readString(in, &url) || !readString(in, &title))
        return false;
    // Two qint64 fields and one qint32 field.
    if (in.device()->bytesAvailable() < 8 + 8 + 4)
        return false;
    qint64 duration = 0;
    qint64 lastPosition = 0;
    qint32 tag = 0;
    in >> duration >> lastPosition >> tag;
    if (in.status() != QDataStream::Ok)
        return false;
    // Members change only after every field has been read, so a failed read leaves the item as it
    // was.
    mUrl = url;
    mTitle = title;
    // The setters also rebuild the cached clock texts.
    setDuration(duration);
    setLastPosition(lastPosition);
    mTag = tag;
    return true;
}
