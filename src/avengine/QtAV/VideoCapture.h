#pragma once
// Snapshots of the frame a player shows. AVPlayer::videoCapture() makes one per player.
//
// capture() writes the current frame into captureDir() as "<medium>_<date-time>.<format>"
// (a number is added when the name is taken): with the save format (a QImageWriter
// format, "png" by default) at quality(), or with the original format on, as the raw
// planes of the decoded pixel format with that format's name as suffix ("yuv420p").
// saved() or failed() follows every capture().

#include <QObject>
#include <QString>

namespace QtAV {

class AVPlayer;
class VideoFrame;

class VideoCapture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString captureDir READ captureDir WRITE setCaptureDir)
    Q_PROPERTY(int quality READ quality WRITE setQuality)
    Q_PROPERTY(bool originalFormat READ isOriginalFormat WRITE setOriginalFormat)
    Q_PROPERTY(QString saveFormat READ saveFormat WRITE setSaveFormat)
public:
    explicit VideoCapture(AVPlayer* player);

    // Empty = the user's pictures folder.
    void setCaptureDir(const QString& dir);
    QString captureDir() const;
    // 0..100 (clamped); -1 = the format's default.
    void setQuality(int quality);
    int quality() const { return m_quality; }
    void setOriginalFormat(bool original);
    bool isOriginalFormat() const { return m_original; }
    void setSaveFormat(const QString& format);
    QString saveFormat() const { return m_format; }

public slots:
    void capture();

signals:
    void saved(const QString& path);
    void failed(const QString& reason);

private:
    bool save(const VideoFrame& frame, QString* path, QString* error) const;
    QString baseName() const;

    AVPlayer* m_player;
    QString m_dir;
    int m_quality = -1;
    bool m_original = false;
    QString m_format = QStringLiteral("png");
};

} // namespace QtAV
