#pragma once
// Turns a picture reply into a picture away from the GUI thread: the body is decoded
// (PostDataUrlencoded::decodePicture) on the one thread that decodes pictures for the whole
// client, one picture at a time, so that a page of large covers never holds the window and
// never holds more than one whole picture at once. The result comes back as a signal on the
// decoder's own thread.
//
//   connect(decoder, &PictureDecoder::decoded, label, &QLabel::setPixmap);
//   ... in the slot of the picture request: decoder->take(reply);
//
// A decode still running when its decoder goes is finished and dropped; it holds a copy of the
// body and nothing of its decoder.

#include <QObject>
#include <QPixmap>

class QNetworkReply;
class QThreadPool;

class PictureDecoder : public QObject
{
    Q_OBJECT
public:
    explicit PictureDecoder(QObject* parent = nullptr);
    ~PictureDecoder() override;

    // Takes a finished picture reply and releases it later. A reply not delivered whole
    // (ReplyGuard::delivered) is refused at once; otherwise its body is decoded and decoded()
    // or refused() follows. A reply taken later supersedes one still decoding: only the latest
    // is announced, so that a card shows the picture of its last fill.
    void take(QNetworkReply* reply);
    // A decode is running or waiting for the decoding thread.
    bool isBusy() const { return m_pending > 0; }

    // The thread pool of the decodes (one thread), for a fixture to wait on before it ends.
    static QThreadPool* pool();

signals:
    void decoded(const QPixmap& picture);
    void refused();

private:
    quint64 m_latest = 0;
    int m_pending = 0;
};
