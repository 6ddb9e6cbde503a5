#pragma once
// On-screen text of the playback position: current time, total, remaining time and the
// percentage played, chosen by a show type built from flags.

#include <QString>

#include <atomic>

namespace QtAV {

class Statistics;

class OSD
{
public:
    enum ShowType {
        ShowCurrentTime = 1,
        ShowCurrentAndTotalTime = 2,
        ShowRemainTime = 4,
        ShowPercent = 8,
        ShowNone = 9,
    };

    OSD();
    virtual ~OSD();

    // Any thread: the render path reads it while the GUI thread steps it.
    ShowType showType() const { return ShowType(m_showType.load()); }
    void setShowType(ShowType type) { m_showType.store(type); }
    // 9 -> 1 -> 2 -> 4 -> 8 -> 9 ...
    void useNextShowType();

    // The text for the show type; empty for ShowNone.
    QString text(const Statistics* statistics);

private:
    std::atomic<int> m_showType{ShowNone};
    // Length of the medium in whole seconds, kept from the last type that needed it.
    std::atomic<int> m_totalSeconds{-1};
};

} // namespace QtAV
