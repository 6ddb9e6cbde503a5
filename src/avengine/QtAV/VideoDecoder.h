#pragma once
// Video decoders: a registry of named decoders, each a QObject whose Q_PROPERTYs are its
// options (an optional string property "detail_<prop>" describes <prop>).
//
// The player tries the decoders of its priority list in order when it opens a video stream;
// a decoder whose open() fails (no device, codec unsupported) is skipped for the next one.
// Frames come out in system memory (a hardware decoder downloads them in receive()).
//
// Registration from a static object in the decoder's .cpp (the engine is linked whole):
//     static const bool reg = QtAV::VideoDecoder::registerDecoder(
//         QtAV::VideoDecoderId_VAAPI, "VAAPI", [] { return static_cast<QtAV::VideoDecoder*>(new VideoDecoderVAAPI); });
// "FFmpeg" is always registered first.
//
// open() runs on the player's demux thread while the medium is opened; send(), receive(),
// flush() and close() run on the video decode thread afterwards (one thread at a time).

#include <QtAV/QtAV_Global.h>
#include <QObject>
#include <QVariantHash>
#include <QVector>
#include <functional>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace QtAV {

constexpr VideoDecoderId VideoDecoderId_FFmpeg = 1;
constexpr VideoDecoderId VideoDecoderId_VAAPI = 2;

class VideoDecoder : public QObject
{
    Q_OBJECT
public:
    using Creator = std::function<VideoDecoder*()>;

    static QVector<VideoDecoderId> registered();
    static VideoDecoderId id(const char* name);        // 0 = unknown
    static QString name(VideoDecoderId id);
    static VideoDecoder* create(VideoDecoderId id);     // cheap: opens nothing
    static bool registerDecoder(VideoDecoderId id, const char* name, Creator creator);

    explicit VideoDecoder(QObject* parent = nullptr);
    ~VideoDecoder() override;

    virtual VideoDecoderId id() const = 0;
    virtual QString name() const;
    virtual QString description() const { return QString(); }

    // Sets the writable properties named in options, converted to the property's type;
    // other keys are ignored.
    void setOptions(const QVariantHash& options);

    // Opens a libavcodec decoder for the stream; false (with errorString()) when this
    // decoder cannot decode it here.
    bool open(const AVCodecParameters* parameters, int threadsHint = 0);
    void close();
    bool isOpen() const { return m_ctx != nullptr; }
    // FFmpeg return codes (0, AVERROR(EAGAIN), AVERROR_EOF, ...). A null packet drains.
    int send(const AVPacket* packet);
    int receive(AVFrame* frame);
    void flush();
    AVCodecContext* codecContext() const { return m_ctx; }
    QString errorString() const { return m_error; }

protected:
    // Called before avcodec_open2: set options, a hardware device, get_format. Return false
    // to refuse (the player then tries the next decoder).
    virtual bool prepare(AVCodecContext* context) { Q_UNUSED(context); return true; }
    // Called on every received frame: a hardware decoder replaces it with a software copy.
    virtual int postProcess(AVFrame* frame) { Q_UNUSED(frame); return 0; }
    // Called after close.
    virtual void released() {}
    void setErrorString(const QString& text) { m_error = text; }

private:
    AVCodecContext* m_ctx = nullptr;   // decode thread only
    QString m_error;
};

} // namespace QtAV
