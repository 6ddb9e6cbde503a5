/*
 * Formats the playback position shown by the OSD from a Statistics snapshot. The show type is a
 * single flag value (ShowNone, 9, is its own state), and text() tests it bit by bit to build the
 * string. The medium's length is cached in m_totalSeconds whenever a type that needs the duration
 * runs, and the other types reuse that cached value. Both fields are atomics because the show type
 * is stepped on the GUI thread while text() runs during rendering.
 */
#include "osd.h"

#include <QtAV/Statistics.h>

#include <QTime>

namespace QtAV {

namespace {
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
}

OSD::OSD() = default;

OSD::~OSD() = default;

void OSD::useNextShowType()
{
    // ShowNone goes to ShowCurrentTime, ShowPercent goes to ShowNone, and any other type doubles
    // to the next flag: 2 becomes 4.
    const int type = m_showType.load();
    if (type == ShowNone)
        m_showType.store(ShowCurrentTime);
    else if (type == ShowPercent)
        m_showType.store(ShowNone);
    else
        m_showType.store(type * 2);
}

QString OSD::text(const Statistics* statistics)
{
    const int type = m_showType.load();
    if (type == ShowNone || !statistics)
        return QString();
    // Video time is used when there is video, and audio time otherwise.
    const QTime current = statistics->video.available ? statistics->video.current_time
                                                      : statistics->audio.current_time;
    const QTime& duration = statistics->duration;
    const QTime zero(0, 0, 0);

    QString text;
    // ShowRemainTime and ShowPercent do not set the current time here, so their text starts empty.
    if (type & (ShowCurrentTime | ShowCurrentAndTotalTime))
        text = current.toString(kTimeFormat);
    if (type & (ShowCurrentAndTotalTime | ShowPercent)) {
        // Without a valid duration, only the current time (or nothing) is shown.
        if (!duration.isValid())
            return text;
        m_totalSeconds.store(zero.secsTo(duration));
    }
    // For ShowRemainTime the duration is not re-read, so the total is whatever an earlier type
    // cached, and it starts at -1 until then.
    const int total = m_totalSeconds.load();
    if (type & ShowCurrentAndTotalTime)
        text += total <= 0 ? QStringLiteral("/--:--:--") : QLatin1Char('/') + duration.toString(kTimeFormat);
    if (type & ShowRemainTime)
        text += total <= 0 ? QStringLiteral("--:--:--")
                           : QLatin1Char('-') + zero.addSecs(current.secsTo(duration)).toString(kTimeFormat);
    if (type & ShowPercent)
        text += total <= 0 ? QStringLiteral("--.-%")
                           : QString::number(zero.secsTo(current) * 100.0 / total, 'f', 1) + QLatin1Char('%');
    return text;
}

} // namespace QtAV
