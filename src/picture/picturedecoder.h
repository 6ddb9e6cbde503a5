#pragma once
// Turns a picture reply into a picture away from the GUI thread, at the size it is shown: the
// body is decoded (ShownPicture) on the threads that decode pictures for the whole client,
// to the size of its widget, never larger, and the decodes that run at once take no more than
// ShownPicture::kMaxDecodeBytes together (a decode that takes more runs alone). The result
// comes back as a signal on the decoder's own thread.
//
//   decoder->setShownSize(label->size());
//   connect(decoder, &PictureDecoder::decoded, label, &QLabel::setPixmap);
//   ... when the card is filled: decoder->drop(); decoder->showKept(address); then the GET
//   ... in the slot of the picture request: decoder->take(reply);
//
// A reply is read in two steps. First, on threads of their own, its body is looked up among
// the pictures kept (KeptPictures: the same address, size and bytes need no decode), planned,
// and cut to what its decode reads (a progressive JPEG read from its DC coefficients keeps a
// small part of its bytes), so that the bodies that wait for a decoding thread hold no more
// than their decodes need. Then it is decoded, and the picture kept.
//
// A decode that has not started when its card is refilled (drop), a later reply comes
// (take), its page is left (stopUnder) or its decoder goes is dropped, and its body with it;
// one already running is finished, kept and not announced, except where its page was left:
// that one stops at its next row or scan. A decode holds nothing of its decoder.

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
    // (ReplyGuard::delivered) is refused at once; otherwise its body is decoded (or found
    // kept) and decoded() or refused() follows. A reply taken later supersedes one still
    // waiting or decoding: only the latest is announced, so that a card shows the picture of
    // its last fill.
    void take(QNetworkReply* reply);
    // Where a picture of address is kept at this decoder's size, announces it now (decoded())
    // and returns true; it supersedes the decodes taken before, as a reply would. A reply taken
    // after it that brings the same picture is not announced again.
    bool showKept(const QString& address);
    // Forgets the decodes of this decoder: one not started never runs, none is announced.
    void drop();
    // As drop(), and the decodes running stop at their next row or scan.
    void stop();
    // A decode is running or waiting for a decoding thread.
    bool isBusy() const { return m_pending > 0; }

    // Stops the decodes of every decoder that owner holds (directly or further down): the
    // page they are on was left.
    static void stopUnder(const QObject* owner);
    // The decodes that began (were not dropped before they started, nor found kept) in this
    // process.
    static int decodesStarted();
    // The pictures announced at once by showKept in this process.
    static int keptShown();
    // The thread pool of the decodes.
    static QThreadPool* pool();
    // Waits for every reply taken to be read and decoded (for a fixture before it ends);
    // false when msecs ran out first.
    static bool waitForDone(int msecs = -1);

signals:
    void decoded(const QPixmap& picture);
    void refused();

private:
    struct Job;
    static void read(const std::shared_ptr<Job>& job);
    static void decode(const std::shared_ptr<Job>& job);
    // The size a picture of this decoder is decoded to fit in, in device pixels.
    QSize decodedSize() const;

    quint64 m_latest = 0;
    qint64 m_keptShown = 0; // the picture showKept announced last (its cache key), 0: none
    int m_pending = 0;
    QSize m_shown;
    std::vector<std::shared_ptr<Job>> m_jobs; // not yet finished
};
