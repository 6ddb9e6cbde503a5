#pragma once
// Draws the on-screen text into the video while the renderer paints.

#include "osd.h"

#include <QtAV/Filter.h>

class OSDFilter : public QtAV::VideoFilter, public QtAV::OSD
{
    Q_OBJECT
public:
    explicit OSDFilter(QObject* parent = nullptr);
    ~OSDFilter() override;

    bool isSupported(QtAV::VideoFilterContext::Type type) const override;

protected:
    void process(QtAV::Statistics* statistics, QtAV::VideoFrame* frame = nullptr) override;
};
