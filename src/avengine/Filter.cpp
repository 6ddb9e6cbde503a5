/*
 * Gives filters a record of the FilterChains that hold them, so a filter being destroyed removes
 * itself from each one. VideoFilter and AudioFilter add an apply() that skips disabled filters
 * before calling process(). VideoFilter also skips contexts it does not support.
 */
#include <QtAV/Filter.h>
#include "FilterChain.h"
#include <algorithm>

namespace QtAV {

Filter::Filter(QObject* parent) : QObject(parent) {}

Filter::~Filter()
{
    uninstallEverywhere();
}

void Filter::uninstallEverywhere()
{
    // The list is copied so the uninstall calls run without m_chainsMutex held, which leaves
    // detachChain free to take that lock.
    std::vector<FilterChain*> chains;
    {
        std::lock_guard<std::mutex> lock(m_chainsMutex);
        chains = m_chains;
    }
    // each uninstall takes the chain's lock, so a process() in progress ends first
    for (FilterChain* chain : chains)
        chain->uninstall(this);
}

void Filter::attachChain(FilterChain* chain)
{
    std::lock_guard<std::mutex> lock(m_chainsMutex);
    // A duplicate is ignored, so a chain is listed once however often it attaches.
    if (std::find(m_chains.begin(), m_chains.end(), chain) == m_chains.end())
        m_chains.push_back(chain);
}

void Filter::detachChain(FilterChain* chain)
{
    std::lock_guard<std::mutex> lock(m_chainsMutex);
    m_chains.erase(std::remove(m_chains.begin(), m_chains.end(), chain), m_chains.end());
}

void Filter::setEnabled(bool enabled)
{
    // exchange returns the previous value, so the signal fires only on a real change, even with
    // concurrent callers.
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
    // m_context points at the caller's context only while process() runs. It is reset to null
    // afterwards.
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
