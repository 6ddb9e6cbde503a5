#pragma once
// Turns a picture reply into a picture away from the GUI thread, at the size it is shown: the
// body is decoded (ShownPicture) on the threads that decode pictures for the whole client,
// to the size of its widget, never larger, and the decodes that run at once take no more than
// ShownPicture::kMaxDecodeBytes together (a decode that takes more runs alone). The result
// comes back as a signal on the decoder's own thread.
//
//   decoder->setShownSize(label->size());
//   connect(decoder, &PictureDecoder::decoded, label, &QLabel::setPixmap);
//   ... in the slot of the picture request: decoder->take(reply);
//
// A decode that has not started when its card is refilled (drop), a later reply comes
// (take), its page is left (dropUnder) or its decoder goes is dropped, and its body with it;
// one already running is finished and not announced. A decode holds nothing of its decoder.

#include <QObject>
#include <QPixmap>
#include <QSize>

#include <memory>
#include <vector>

class QNetworkReply;
class QThreadPool;

class PictureDecoder : public QObject
{
    Q_OBJECT
public:
    explicit PictureDecoder(QObject* parent = nullptr);
    ~PictureDecoder() override;

    // The size the pictures are shown at, in device-independent pixels: each is decoded to
    // exactly that size (times the screen's pixel ratio), or left as it is when it is no larger.
    // Unset, a picture is decoded to fit in 1024 x 576, its aspect ratio kept.
    void setShownSize(const QSize& size);
    QSize shownSize() const { return m_shown; }

    // Takes a finished picture reply and releases it later. A reply not delivered whole
    // (ReplyGuard::delivered) is refused at once; otherwise its body is decoded and decoded()
    // or refused() follows. A reply taken later supersedes one still waiting or decoding: only
    // the latest is announced, so that a card shows the picture of its last fill.
    void take(QNetworkReply* reply);
    // Forgets the decodes of this decoder: one not started never runs, none is announced.
    void drop();
    // A decode is running or waiting for a decoding thread.
    bool isBusy() const { return m_pending > 0; }

    // Drops the decodes of every decoder that owner holds (directly or further down).
    static void dropUnder(const QObject* owner);
    // The decodes that began (were not dropped before they started) in this process.
    static int decodesStarted();
    // The thread pool of the decodes, for a fixture to wait on before it ends.
    static QThreadPool* pool();

signals:
    void decoded(const QPixmap& picture);
    void refused();

private:
    struct Job;

    quint64 m_latest = 0;
    int m_pending = 0;
    QSize m_shown;
    std::vector<std::shared_ptr<Job>> m_jobs; // not yet finished
};
