#pragma once
// The drawing context of the X11 renderer: filters draw with QPainter straight into the
// XImage before it goes to the server.

#include <QtAV/QPainterFilterContext.h>

namespace QtAV {

class X11FilterContext : public QPainterFilterContext
{
public:
    using QPainterFilterContext::QPainterFilterContext;
    Type type() const override { return X11; }
};

} // namespace QtAV
