/*
 * A second player widget built on the same core, with the control bar and time slider hidden.
 * Renderer failures appear to the user in parentless message boxes, and only a media load error
 * reaches the owner through loadMediaError. Slot bodies are generated from PLAYWIDGETCORE_SLOTS,
 * as in QtAVPlayWidget.
 */
#include "qtavplaywidget2.h"

#include "slider.h"

#include <QMessageBox>

QtAVPlayWidget2::QtAVPlayWidget2(QWidget* parent)
    : QWidget(parent)
    , PlayWidgetCore(this, {"QtAVPlayWidget2", __FILE__, false})
{
    construct();
    // Hidden once construct() has run.
    m_controlBar->hide();
    m_timeSlider->hide();
    workaroundRendererSize();
}

QtAVPlayWidget2::~QtAVPlayWidget2()
{
    saveAndRelease();
}

void QtAVPlayWidget2::reportRendererUnusable()
{
    // The null parent makes the box its own top-level window.
    QMessageBox::critical(nullptr, QStringLiteral("QtAV"), tr("Video renderer is ") + tr("not availabe on your platform!"));
}

void QtAVPlayWidget2::reportRendererWithoutWidget()
{
    QMessageBox::warning(nullptr, QStringLiteral("QtAV"), tr("Can not use this renderer"));
}

void QtAVPlayWidget2::reportRendererNotAvailable()
{
    QMessageBox::critical(nullptr, QStringLiteral("QtAV"), tr("not availabe on your platform!"));
}

void QtAVPlayWidget2::emitLoadMediaError()
{
    emit loadMediaError();
}

QString QtAVPlayWidget2::invalidMediaText() const
{
    return tr("Invalid media");
}

// The slots, each the core call that PLAYWIDGETCORE_SLOTS names for it.
#define QTAVPLAYWIDGET2_SLOT(name, signature, slot, call) \
    void QtAVPlayWidget2::slot { PlayWidgetCore::call; }
PLAYWIDGETCORE_SLOTS(QTAVPLAYWIDGET2_SLOT)
#undef QTAVPLAYWIDGET2_SLOT
