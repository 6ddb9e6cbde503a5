#include <QtAV/Filter.h>

namespace QtAV {

Filter::Filter(QObject* parent) : QObject(parent) {}

void Filter::setEnabled(bool enabled)
{
    if (m_enabled.exchange(enabled) != enabled)
        emit enabledChanged(enabled);
}

VideoFilterContext::~VideoFilterContext() = default;

VideoFilter::VideoFilter(QObject* parent) : Filter(parent) {}

bool VideoFilter::isSupported(VideoFilterContext::Type type) const
{
    return type == VideoFilterContext::QtPainter || type == VideoFilterContext::None;
}

void VideoFilter::apply(VideoFilterContext* context, Statistics* statistics, VideoFrame* frame)
{
    if (!isEnabled())
        return;
    if (context && !isSupported(context->type()))
        return;
    m_context = context;
    process(statistics, frame);
    m_context = nullptr;
}

AudioFilter::AudioFilter(QObject* parent) : Filter(parent) {}

void AudioFilter::apply(Statistics* statistics, AudioFrame* frame)
{
    if (isEnabled())
        process(statistics, frame);
}

} // namespace QtAV
