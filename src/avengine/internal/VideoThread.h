#pragma once
// The video decode thread: packets -> decoder -> player filters -> picture adjustment ->
// conversion for the renderer -> frame queue.

#include <QtGlobal>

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
    bool deliver(const VideoFrame& decoded, int serial);

    PlaybackState* m_state;
    qint64 m_forcedIndex = 0;
    qint64 m_forcedBase = 0;
};

} // namespace QtAV
