/*
 * Keeps the installed filters in one list guarded by m_mutex and runs the video or audio entries,
 * in list order, on a decode thread's frame. install() tells the filter it joined this chain;
 * uninstall() and the destructor tell it it left.
 */
#include "FilterChain.h"
#include <QtAV/AudioFrame.h>
#include <QtAV/Filter.h>
#include <QtAV/VideoFrame.h>
#include <algorithm>

namespace QtAV {

bool FilterChain::install(Filter* filter, int priority)
{
    const bool video = qobject_cast<VideoFilter*>(filter) != nullptr;
    // A filter that is neither a video nor an audio filter is refused.
    if (!filter || (!video && !qobject_cast<AudioFilter*>(filter)))
        return false;
    // Removing first makes a second install of the same filter change its priority instead of
    // adding it twice. It runs before this method takes the lock because uninstall() takes the
    // same non-recursive mutex.
    uninstall(filter);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The new entry goes before the first lower priority, after any equal ones. For example,
        // with priorities 5 and 3, a new 3 lands after the existing 3.
        auto pos = std::find_if(m_entries.begin(), m_entries.end(),
                                [priority](const Entry& e) { return e.priority < priority; });
        m_entries.insert(pos, {filter, priority, video});
    }
    filter->attachChain(this);
    return true;
}

FilterChain::~FilterChain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each filter still listed is told it left, so none keeps a pointer to a destroyed chain.
    for (const Entry& e : m_entries)
        e.raw->detachChain(this);
}

bool FilterChain::uninstall(Filter* filter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [filter](const Entry& e) { return e.raw == filter; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    filter->detachChain(this);
    return true;
}

bool FilterChain::hasVideoFilters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.video; });
}

bool FilterChain::hasAudioFilters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.video; });
}

void FilterChain::runVideo(Statistics* statistics, VideoFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.video)
            static_cast<VideoFilter*>(e.raw)->apply(nullptr, statistics, frame);
}

void FilterChain::runAudio(Statistics* statistics, AudioFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries)
        if (!e.video)
            static_cast<AudioFilter*>(e.raw)->apply(statistics, frame);
}

} // namespace QtAV
