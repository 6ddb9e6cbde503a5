#pragma once
// Draws the subtitles of a subtitle file over the video, in step with the frames shown.
//
// Install it on a renderer (drawn with the renderer's context, QtPainter or X11) or on a
// player (drawn into the frames). Engines, tried in the order given:
//   "FFmpeg": libavcodec's subtitle decoders; text drawn as plain text, bitmaps as pictures;
//   "LibASS": text subtitles rendered by libass with their styles.
// Charset of text files: "AutoDetect" (byte-order mark, uchardet, else GB18030), "System"
// or a codec name; a byte-order mark always wins. With auto-load on and a player set, a
// subtitle file beside the medium (same base name; .ass, .ssa, .srt, .vtt, .sup) is loaded
// at every start. The file is read into memory; no copy of it is written anywhere.

#include <QtAV/Filter.h>
#include <QByteArray>
#include <QStringList>
#include <memory>

namespace QtAV {

class AVPlayer;
class SubtitleFilterPrivate;

class SubtitleFilter : public VideoFilter
{
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(bool autoLoad READ autoLoad WRITE setAutoLoad NOTIFY autoLoadChanged)
    Q_PROPERTY(QStringList engines READ engines WRITE setEngines NOTIFY enginesChanged)
    Q_PROPERTY(QByteArray codec READ codec WRITE setCodec NOTIFY codecChanged)
public:
    explicit SubtitleFilter(QObject* parent = nullptr);
    ~SubtitleFilter() override;

    void setPlayer(AVPlayer* player);
    AVPlayer* player() const;

    // Loads a subtitle file now (empty = none).
    void setFile(const QString& path);
    QString file() const;
    void setAutoLoad(bool value);
    bool autoLoad() const;
    void setEngines(const QStringList& engines);
    QStringList engines() const;
    void setCodec(const QByteArray& codec);
    QByteArray codec() const;

    // The plain text shown at ms (empty when none).
    QString textAt(qint64 ms) const;

    bool isSupported(VideoFilterContext::Type type) const override;

signals:
    void fileChanged(const QString& path);
    void autoLoadChanged(bool value);
    void enginesChanged();
    void codecChanged();
    void loaded(const QString& path);
    void loadError(const QString& path);

protected:
    void process(Statistics* statistics, VideoFrame* frame) override;

private slots:
    void onPlayerStarted();

private:
    void reload();

    std::unique_ptr<SubtitleFilterPrivate> d;
};

} // namespace QtAV
