#include "basemediadata.h"

#include "mainwindow.h"

baseMediaData::baseMediaData(QWidget* parent)
    : baseWidget(parent)
{
    // Direct: the broadcast has started before the card goes on to open the details page.
    if (g_mainWindow)
        connect(this, SIGNAL(startRtmpVideo(QString,QString)), g_mainWindow, SLOT(handleRtmpAll(QString,QString)));
}

baseMediaData::~baseMediaData() = default;
