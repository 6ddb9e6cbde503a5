#pragma once
// The demuxer and decoder of a VideoPreviewWidget, living on the widget's worker thread:
// decodes the frame at a time and hands it back as a picture. Requests that a newer one has
// replaced are skipped, so hovering along a slider only decodes where the mouse rests.

#include <QImage>
#include <QObject>
#include <QSize>
#include <atomic>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace QtAV {
namespace internal {

class PreviewDecoder : public QObject
{
    Q_OBJECT
public:
    // latest: the serial of the newest request (set by the widget); abort: stop all I/O.
    PreviewDecoder(const std::atomic<int>* latest, const std::atomic<bool>* abort);
    ~PreviewDecoder() override;

    // Opens the medium when it differs from the open one (empty = close).
    bool open(const QString& file);
    // Decodes the first frame at or after ms (the last frame when ms lies past the end),
    // scaled to fit; null on failure or when request `serial` has been replaced.
    QImage frameAt(qint64 ms, const QSize& fit, int serial, QString* error);

public slots:
    void request(const QString& file, qint64 ms, int serial, QSize fit);

signals:
    void frameReady(const QImage& image, int serial);
    void failed(const QString& message, int serial);

private:
    void close();
    static int interrupt(void* opaque);

    const std::atomic<int>* m_latest;
    const std::atomic<bool>* m_abort;
    QString m_file;
    QString m_error;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    qint64 m_deadline = 0;   // ms since epoch after which I/O is interrupted
};

} // namespace internal
} // namespace QtAV
