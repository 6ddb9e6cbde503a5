#pragma once
// Renders the text events of a SubtitleTrack with libass into transparent pictures.
// Not thread-safe: one owner at a time (SubtitleFilter locks around it).

#include <QImage>
#include <QSize>

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace QtAV {
namespace internal {

class SubtitleTrack;

class SubtitleAssRenderer
{
public:
    SubtitleAssRenderer();
    ~SubtitleAssRenderer();
    SubtitleAssRenderer(const SubtitleAssRenderer&) = delete;
    SubtitleAssRenderer& operator=(const SubtitleAssRenderer&) = delete;

    bool isValid() const { return m_renderer != nullptr; }
    // Takes the header and the events of `track` (a copy; the track may go away).
    void setTrack(const SubtitleTrack& track);
    // The subtitles at `ms` drawn over a transparent picture of `size`
    // (ARGB32 premultiplied); a null image when nothing is shown.
    QImage render(const QSize& size, qint64 ms);

private:
    ass_library* m_library = nullptr;
    ass_renderer* m_renderer = nullptr;
    ass_track* m_track = nullptr;
    QSize m_size;
    QImage m_last;
    bool m_lastValid = false;
};

} // namespace internal
} // namespace QtAV
