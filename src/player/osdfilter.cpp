/*
 * Paints the OSD text centred on each frame, drawing through the renderer's filter context.
 */
#include "osdfilter.h"

OSDFilter::OSDFilter(QObject* parent)
    : QtAV::VideoFilter(parent)
{
}

OSDFilter::~OSDFilter()
{
    // The filter removes itself from every target it is installed on before it is destroyed.
    uninstallEverywhere();
}

bool OSDFilter::isSupported(QtAV::VideoFilterContext::Type type) const
{
    // Only QPainter and X11 contexts are supported, the ones this filter can draw text through.
    return type == QtAV::VideoFilterContext::QtPainter || type == QtAV::VideoFilterContext::X11;
}

void OSDFilter::process(QtAV::Statistics* statistics, QtAV::VideoFrame* frame)
{
    Q_UNUSED(frame)
    QtAV::VideoFilterContext* painter = context();
    // Nothing is drawn for ShowNone, or when no context is set.
    if (showType() == ShowNone || !painter)
        return;
    painter->drawPlainText(painter->rect, Qt::AlignCenter, text(statistics));
}
