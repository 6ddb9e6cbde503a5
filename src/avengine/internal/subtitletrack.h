#pragma once
// All events of a subtitle file, decoded with libavformat/libavcodec: text events as ASS
// dialogue lines (libavcodec's text decoders produce them for SRT, WebVTT, ASS, ...) and
// bitmap events as pictures. The file is read once into memory; nothing is opened by
// name through libavformat, so a file name can never select a protocol.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace QtAV {
namespace internal {

class SubtitleTrack
{
public:
    struct Picture {
        QImage image;   // ARGB32
        QRect rect;     // in the track's frameSize() coordinates
    };
    struct Event {
        qint64 startMs = 0;
        qint64 endMs = 0;
        QStringList assLines;     // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
        QVector<Picture> pictures;
    };

    // Loads a subtitle file; charset as decodeSubtitleText(). False with errorString().
    bool load(const QString& path, const QByteArray& charset);
    // Loads from bytes already read; fileName only helps to guess the format.
    bool loadData(const QByteArray& data, const QString& fileName, const QByteArray& charset);
    void clear();

    bool isEmpty() const { return m_events.isEmpty(); }
    const QVector<Event>& events() const { return m_events; }
    // The decoder's ASS header (styles, play resolution) for text tracks.
    QByteArray assHeader() const { return m_header; }
    // The video size bitmap pictures refer to (may be empty).
    QSize frameSize() const { return m_frameSize; }
    QString errorString() const { return m_error; }
    QString codecName() const { return m_codec; }

    // The events shown at `ms`, in file order.
    QVector<const Event*> eventsAt(qint64 ms) const;
    // The plain text shown at `ms` (override tags removed, lines joined by '\n').
    QString textAt(qint64 ms) const;

    // The text of an ASS dialogue line without its fields and override blocks.
    static QString plainText(const QString& assLine);

private:
    bool decode(const QByteArray& data, const QString& fileName);

    QVector<Event> m_events;
    QByteArray m_header;
    QSize m_frameSize;
    QString m_error;
    QString m_codec;
};

} // namespace internal
} // namespace QtAV
