#pragma once
// The filters installed on a player, run by the decode threads in priority order. A run
// holds the lock, so uninstall() returns only when no filter call is in progress. Each
// filter knows the chains holding it, so that a dying filter leaves them (Filter).

#include <mutex>
#include <vector>

namespace QtAV {

class AudioFilter;
class AudioFrame;
class Filter;
class Statistics;
class VideoFilter;
class VideoFrame;

class FilterChain
{
public:
    FilterChain() = default;
    FilterChain(const FilterChain&) = delete;
    FilterChain& operator=(const FilterChain&) = delete;
    ~FilterChain();

    bool install(Filter* filter, int priority);
    bool uninstall(Filter* filter);
    bool hasVideoFilters() const;
    bool hasAudioFilters() const;
    void runVideo(Statistics* statistics, VideoFrame* frame);
    void runAudio(Statistics* statistics, AudioFrame* frame);

private:
    struct Entry
    {
        Filter* raw;
        int priority;
        bool video;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;  // guarded by m_mutex; sorted by priority, high first
};

} // namespace QtAV
