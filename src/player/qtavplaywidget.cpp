/*
 * Widget half of the player: PlayWidgetCore::construct builds the parts, the destructor hands
 * teardown to saveAndRelease, and every renderer failure and load error becomes the loadMediaError
 * signal. The slot bodies at the end are generated, each forwarding to its core call.
 */
#include "qtavplaywidget.h"

#include <QToolButton>

QtAVPlayWidget::QtAVPlayWidget(QWidget* parent)
    : QWidget(parent)
    , PlayWidgetCore(this, {"QtAVPlayWidget", __FILE__, true})
{
    construct();
    // Camera and chat start hidden; setCameraIChatBtnVisible shows or hides them as a pair.
    m_chatBtn->hide();
    m_cameraBtn->hide();
}

QtAVPlayWidget::~QtAVPlayWidget()
{
    // Runs before the QWidget base destroys the child widgets.
    saveAndRelease();
}

void QtAVPlayWidget::setCameraIChatBtnVisible(bool visible)
{
    m_chatBtn->setVisible(visible);
    m_cameraBtn->setVisible(visible);
}

void QtAVPlayWidget::setDownloadBtnVisible(bool visible)
{
    m_downloadBtn->setVisible(visible);
}

void QtAVPlayWidget::reportRendererUnusable()
{
    emit loadMediaError();
}

void QtAVPlayWidget::reportRendererWithoutWidget()
{
    emit loadMediaError();
}

void QtAVPlayWidget::reportRendererNotAvailable()
{
    emit loadMediaError();
}

void QtAVPlayWidget::emitLoadMediaError()
{
    emit loadMediaError();
}

QString QtAVPlayWidget::invalidMediaText() const
{
    return tr("Invalid meida");
}

void QtAVPlayWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler runs first, then the full-screen mode flips.
    QWidget::mouseDoubleClickEvent(event);
    if (isEmbedded())
        goFullScreen();
    else
        leaveFullScreen("qt av test 333");
}

// The slots, each the core call that PLAYWIDGETCORE_SLOTS names for it.
#define QTAVPLAYWIDGET_SLOT(name, signature, slot, call) \
    void QtAVPlayWidget::slot { PlayWidgetCore::call; }
PLAYWIDGETCORE_SLOTS(QTAVPLAYWIDGET_SLOT)
#undef QTAVPLAYWIDGET_SLOT
