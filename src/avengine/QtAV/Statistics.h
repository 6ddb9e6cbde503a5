#pragma once
// A snapshot of what the player knows about the open medium. Copyable; the display rate of
// VideoOnly::currentDisplayFPS() is live: every copy reads the same shared history.

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QTime>

namespace QtAV {

class DisplayRateHistory;

class Statistics
{
public:
    Statistics();

    void reset();

    QString url;
    int bit_rate = 0;
    QString format;
    QTime start_time;
    QTime duration;
    QHash<QString, QString> metadata;

    class Common
    {
    public:
        bool available = false;
        QString codec;
        QString codec_long;
        QString decoder;
        QString decoder_detail;
        QTime current_time;
        QTime total_time;
        QTime start_time;
        int bit_rate = 0;
        qint64 frames = 0;
        qint64 decode_errors = 0;   // packets the decoder refused in this playback
        qreal frame_rate = 0;
        QHash<QString, QString> metadata;
    };
    Common audio;
    Common video;

    class AudioOnly
    {
    public:
        int sample_rate = 0;
        int channels = 0;
        QString channel_layout;
        QString sample_fmt;
        int frame_size = 0;
        int block_align = 0;
    };
    AudioOnly audio_only;

    class VideoOnly
    {
    public:
        VideoOnly();
        // Frames shown per second over the last second or so; 0 when none were shown.
        qreal currentDisplayFPS() const;
        // Records that a frame was shown now (called by the presentation path).
        void frameDisplayed(qint64 wallMs);
        void resetHistory();

        int width = 0;
        int height = 0;
        int coded_width = 0;
        int coded_height = 0;
        int gop_size = 0;
        QString pix_fmt;
        int rotate = 0;
        // Presentation of this playback: frames shown, frames dropped as late, and the mean
        // distance (ms) between the master clock and the timestamp of each frame shown.
        qint64 frames_displayed = 0;
        qint64 frames_dropped = 0;
        qreal av_offset_ms = 0;

    private:
        QSharedPointer<DisplayRateHistory> m_history;
    };
    VideoOnly video_only;
};

} // namespace QtAV
