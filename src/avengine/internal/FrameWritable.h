#pragma once
// Copy-on-write for the AVFrame shared by VideoFrame and AudioFrame copies.

#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace QtAV {

// Gives f its own AVFrame with pixel/sample buffers that nobody else references.
inline AVFrame* makeFrameWritable(std::shared_ptr<AVFrame>& f)
{
    if (!f)
        return nullptr;
    if (f.use_count() > 1) {
        AVFrame* clone = av_frame_clone(f.get());
        if (!clone)
            return nullptr;
        f = std::shared_ptr<AVFrame>(clone, [](AVFrame* p) { av_frame_free(&p); });
    }
    return av_frame_make_writable(f.get()) < 0 ? nullptr : f.get();
}

} // namespace QtAV
