#pragma once
// What the parts of PlayWidgetCore (playwidgetcore*.cpp) share: the control bar's figures
// and icons, and the small conversions between the player's milliseconds and the controls.

#include <QtAV/AVPlayer.h>

#include <QIcon>
#include <QString>
#include <QTime>
#include <QToolButton>

#include <limits>

namespace PlayWidgetCoreParts {

constexpr qint64 kWholeMedium = std::numeric_limits<qint64>::max();
constexpr int kControlBarHeight = 30;
constexpr int kCursorTimeoutMs = 3000;
// The volume slider's 0..100 are output volumes 0.0..4.0.
constexpr qreal kVolumeStep = 0.04;
constexpr char kPlayIcon[] = ":/images/img/play.png";
constexpr char kPauseIcon[] = ":/images/img/pause.png";

inline qint64 msecsOf(const QTime& t)
{
    return QTime(0, 0, 0).msecsTo(t);
}

inline QTime timeOf(qint64 ms)
{
    return QTime(0, 0, 0).addMSecs(int(qBound<qint64>(0, ms, 86399999)));
}

inline int toInt(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}

// Drops the current libavfilter chain of one kind and installs a new one built from the settings.
template <typename Chain>
Chain* replaceFilter(QtAV::AVPlayer* player, Chain* current, QObject* parent, bool enabled, const QString& options,
                     int priority = 0)
{
    if (current) {
        player->uninstallFilter(current);
        delete current;
    }
    auto* chain = new Chain(parent);
    chain->setEnabled(enabled);
    player->installFilter(chain, priority);
    chain->setOptions(options);
    return chain;
}

inline QToolButton* toolButton(QWidget* parent, const char* icon)
{
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(QLatin1String(icon)));
    return b;
}

} // namespace PlayWidgetCoreParts
