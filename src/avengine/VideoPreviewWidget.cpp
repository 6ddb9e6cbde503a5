/*
 * Shows one still frame of a file at a chosen timestamp. A PreviewDecoder runs on its own thread
 * and shares the widget's serial counter and abort flag by pointer. Each queued request carries a
 * fresh serial, and frameReady or failed come back with the serial of their request. A reply whose
 * serial is no longer the latest is dropped, so only the last request is shown or reported.
 */
#include <QtAV/VideoPreviewWidget.h>

#include "internal/previewdecoder.h"

#include <QMetaObject>
#include <QPainter>
#include <QThread>

namespace QtAV {

// The decoder has no parent so it can be moved to the worker thread; the destructor deletes it
// after that thread has stopped.
VideoPreviewWidget::VideoPreviewWidget(QWidget* parent)
    : QWidget(parent), m_thread(new QThread(this)), m_decoder(new internal::PreviewDecoder(&m_serial, &m_abort))
{
    // paintEvent fills the whole rectangle black first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_thread->setObjectName(QStringLiteral("preview"));
    m_decoder->moveToThread(m_thread);
    connect(m_decoder, &internal::PreviewDecoder::frameReady, this, &VideoPreviewWidget::onFrame);
    connect(m_decoder, &internal::PreviewDecoder::failed, this, &VideoPreviewWidget::onFailed);
    m_thread->start();
}

VideoPreviewWidget::~VideoPreviewWidget()
{
    // Abort order: set the flag (interrupts blocking I/O), end the thread, free the decoder.
    m_abort = true;
    // Bumping the serial also makes any work or reply still queued stale.
    ++m_serial;
    m_thread->quit();
    m_thread->wait();
    delete m_decoder;
}

void VideoPreviewWidget::setFile(const QString& file)
{
    if (file == m_file)
        return;
    m_file = file;
    // Only clearing sends a request at once; a new file waits for preview().
    if (file.isEmpty()) {
        // Drops pending requests and closes the medium on the worker.
        const int serial = ++m_serial;
        QMetaObject::invokeMethod(m_decoder, "request", Qt::QueuedConnection, Q_ARG(QString, QString()),
                                  Q_ARG(qint64, 0), Q_ARG(int, serial), Q_ARG(QSize, QSize()));
        m_image = QImage();
        update();
    }
    emit fileChanged();
}

void VideoPreviewWidget::setTimestamp(qint64 ms)
{
    if (ms == m_timestamp)
        return;
    m_timestamp = ms;
    emit timestampChanged();
}

void VideoPreviewWidget::preview()
{
    if (m_file.isEmpty())
        return;
    const int serial = ++m_serial;
    // The size goes in device pixels, e.g. a 320×180 widget at ratio 2 asks for 640×360, so the
    // picture is sharp on high-density screens.
    QMetaObject::invokeMethod(m_decoder, "request", Qt::QueuedConnection, Q_ARG(QString, m_file),
                              Q_ARG(qint64, m_timestamp), Q_ARG(int, serial), Q_ARG(QSize, size() * devicePixelRatioF()));
}

void VideoPreviewWidget::onFrame(const QImage& image, int serial)
{
    if (serial != m_serial.load())
        return;
    m_image = image;
    update();
    emit gotFrame();
}

void VideoPreviewWidget::onFailed(const QString& message, int serial)
{
    if (serial != m_serial.load())
        return;
    qWarning("preview at %lld ms: %s", m_timestamp, qUtf8Printable(message));
    emit gotError(message);
}

void VideoPreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    // The image is fitted keeping its aspect and centred, e.g. 640×360 in a 400×400 widget becomes
    // 400×225 with black bars above and below.
    QRect target(QPoint(), m_image.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
}

} // namespace QtAV
