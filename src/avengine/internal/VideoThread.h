#pragma once
// The video decode thread: packets -> decoder -> player filters -> picture adjustment ->
// conversion for the renderer -> frame queue.

#include <QtGlobal>

struct AVFrame;

namespace QtAV {

class PlaybackState;
class VideoFrame;

class VideoThread
{
public:
    explicit VideoThread(PlaybackState* state) : m_state(state) {}
    void run();

    // Software brightness/contrast/hue/saturation (-100..100) on 8-bit YUV frames.
    static VideoFrame adjust(const VideoFrame& frame, int brightness, int contrast, int hue, int saturation);

private:
    // Gives a decoded frame its time: one without a time stamp follows the one before it; one
    // whose time stamp jumps away from the one before (far ahead or backwards) is held until
    // the next shows whether the time line moved or the stamp was damaged. False when the
    // playback is stopping.
    bool timeFrame(AVFrame* frame, int serial);
    // The held frame, when one is: shown at its own time when the time line moved, else between
    // its neighbours (next = the next frame's time, INT64_MIN when it has none; ended: the
    // stream ended after the held frame).
    bool releaseHeld(qint64 next, int serial, bool ended);
    void forgetHeld();
    // Frame rate, accurate-seek drop and the filters, then the frame queue.
    bool present(AVFrame* frame, qint64 pts, int serial);
    bool deliver(const VideoFrame& decoded, int serial);
    // The time after last that the next frame is due (ms).
    qint64 frameDuration(const AVFrame* frame) const;

    PlaybackState* m_state;
    qint64 m_forcedIndex = 0;
    qint64 m_forcedBase = 0;
    qint64 m_lastPts = INT64_MIN;    // the frame given last in this serial, INT64_MIN: none
    qint64 m_lastDuration = 0;
    AVFrame* m_held = nullptr;       // owned; null when none is held
    qint64 m_heldPts = 0;
    qint64 m_retimed = 0;            // damaged time stamps mended (the first one is logged)
};

} // namespace QtAV
