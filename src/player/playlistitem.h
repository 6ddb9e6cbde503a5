#pragma once
// One entry of a play list or of the recent-history list. Two entries are equal when their
// URLs are equal; nothing else counts.

#include <QMetaType>
#include <QString>

class QDataStream;

class PlayListItem
{
public:
    PlayListItem();

    QString title() const { return mTitle; }
    void setTitle(const QString& title) { mTitle = title; }
    QString url() const { return mUrl; }
    void setUrl(const QString& url) { mUrl = url; }
    qint32 tag() const { return mTag; }
    void setTag(qint32 tag) { mTag = tag; }
    qint64 lastPosition() const { return mLastPosition; }
    void setLastPosition(qint64 ms);
    qint64 duration() const { return mDuration; }
    void setDuration(qint64 ms);
    QString lastPositionText() const { return mLastPositionText; }
    QString durationText() const { return mDurationText; }

    bool operator==(const PlayListItem& other) const { return mUrl == other.mUrl; }

    // The title of a new entry for a path or URL: the file name for a local path (also one
    // given as file://), else the whole text.
    static QString titleFor(const QString& url);

    // List file record: url, title, duration, lastPosition, tag.
    void write(QDataStream& out) const;
    // Reads one record; false, with nothing allocated from its lengths, when the data is
    // short or malformed.
    bool read(QDataStream& in);

private:
    QString mTitle;
    QString mUrl;
    qint32 mTag = 0;
    qint64 mLastPosition = 0;
    qint64 mDuration = 0;
    QString mLastPositionText;
    QString mDurationText;
};

Q_DECLARE_METATYPE(PlayListItem)
