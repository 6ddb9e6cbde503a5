#pragma once
// A small window showing the frame of a medium at a time, e.g. above a time slider.
// It opens the medium on its own demuxer and decoder in a worker thread, separate from any
// player; preview() asks for the frame at timestamp() and the widget paints it when
// decoded (gotFrame()). Requests made while one is being decoded replace each other.

#include <QImage>
#include <QWidget>
#include <atomic>

class QThread;

namespace QtAV {

namespace internal {
class PreviewDecoder;
}

class VideoPreviewWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoPreviewWidget(QWidget* parent = nullptr);
    ~VideoPreviewWidget() override;

    // Empty = unload (the picture is cleared).
    void setFile(const QString& file);
    QString file() const { return m_file; }
    void setTimestamp(qint64 ms);
    qint64 timestamp() const { return m_timestamp; }
    // The picture shown now (null before the first frame).
    QImage image() const { return m_image; }

public slots:
    void preview();

signals:
    void fileChanged();
    void timestampChanged();
    void gotFrame();
    void gotError(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onFrame(const QImage& image, int serial);
    void onFailed(const QString& message, int serial);

private:
    QString m_file;
    qint64 m_timestamp = 0;
    QImage m_image;
    std::atomic<int> m_serial{0};     // newest request; read by the worker
    std::atomic<bool> m_abort{false}; // set once, when the widget goes away
    QThread* m_thread;
    internal::PreviewDecoder* m_decoder;
};

} // namespace QtAV
