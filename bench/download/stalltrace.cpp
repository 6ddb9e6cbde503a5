/*
 * Records where one thread stands while its event loop stops turning. The constructor notes the
 * calling thread's id and starts a sampler thread that compares the clock with the last turned()
 * every 2 ms. Once that gap passes the threshold, the sampler appends a Sample with the system
 * call, wait channel and state read from /proc, then sends SIGPROF so that onSignal, on the traced
 * thread, writes the user stack into that same Sample. g_filling hands one sample at a time from
 * sampler to handler, and report() reads the samples with no lock once stop() has joined the
 * sampler.
 */
#include "stalltrace.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const int kFrames = 40;

struct Sample
{
    std::int64_t ms = 0;         // since the trace began
    std::int64_t sinceTurn = 0;  // ms the loop had not turned
    int frames = 0;
    // Filled only by onSignal; frames stays 0 when no signal was sent for this sample because an
    // earlier one was still pending.
    void* stack[kFrames];
    char syscall[48] = {};
    char wchan[48] = {};
    char state = '?';
};

// The sample the signal handler fills; one at a time.
std::atomic<Sample*> g_filling{nullptr};

// Runs on the traced thread; clearing g_filling afterwards lets the sampler send the next signal.
void onSignal(int)
{
    Sample* sample = g_filling.load();
    if (!sample)
        return;
    sample->frames = ::backtrace(sample->stack, kFrames);
    g_filling.store(nullptr);
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string readSmall(const std::string& path)
{
    char buffer[256];
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return std::string();
    const size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = 0;
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Gives the demangled symbol cut to 110 characters, or, with no symbol, the object's file name and
// the offset into it ('?' when dladdr finds no object).
std::string nameOf(void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_sname) {
        const char* object = info.dli_fname ? std::strrchr(info.dli_fname, '/') : nullptr;
        char text[128];
        std::snprintf(text, sizeof text, "%s+%#lx", object ? object + 1 : "?",
                      (unsigned long)((char*)address - (char*)info.dli_fbase));
        return text;
    }
    int status = 0;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : info.dli_sname;
    std::free(plain);
    if (name.size() > 110)
        name = name.substr(0, 110) + "...";
    return name;
}

} // namespace

struct StallTrace::State
{
    int threshold = 20;
    pid_t tid = 0;
    std::int64_t start = 0;
    // Written by the traced thread in turned() and read by the sampler, hence atomic.
    std::atomic<std::int64_t> lastTurn{0};
    std::atomic<bool> stop{false};
    std::vector<Sample> samples;
    std::thread sampler;
};

StallTrace::StallTrace(int thresholdMs)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.threshold = thresholdMs;
    s.tid = pid_t(::syscall(SYS_gettid));
    s.start = nowMs();
    s.lastTurn = s.start;
    // The sampler stops appending once this capacity is full, so the vector never reallocates and
    // the pointer in g_filling stays valid; at one sample per 2 ms it holds about 200 s of stall.
    s.samples.reserve(100000);
    void* warm[4];
    ::backtrace(warm, 4); // loads what backtrace needs before a signal asks for it
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPROF, &action, nullptr);
    s.sampler = std::thread([&s] {
        const std::string task = "/proc/self/task/" + std::to_string(s.tid) + "/";
        while (!s.stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::int64_t now = nowMs();
            // Example: threshold 20, last turn at 1000 ms, now 1024 ms: quiet is 24, above 20, so
            // a sample with sinceTurn 24 is taken.
            const std::int64_t quiet = now - s.lastTurn;
            if (quiet <= s.threshold || s.samples.size() == s.samples.capacity())
                continue;
            s.samples.emplace_back();
            Sample& sample = s.samples.back();
            sample.ms = now - s.start;
            sample.sinceTurn = quiet;
            const std::string call = readSmall(task + "syscall");
            std::snprintf(sample.syscall, sizeof sample.syscall, "%s", call.substr(0, call.find(' ', 0)).c_str());
            std::snprintf(sample.wchan, sizeof sample.wchan, "%s", readSmall(task + "wchan").c_str());
            const std::string stat = readSmall(task + "stat");
            const size_t paren = stat.rfind(')');
            // The last ')' ends the command name, which may hold spaces or parentheses; the state
            // letter follows it after one space.
            sample.state = paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
            // One signal at a time: a thread inside a system call takes it once the call returns,
            // and its stack then is that of the call's caller.
            if (!g_filling.load()) {
                g_filling.store(&sample);
                ::syscall(SYS_tgkill, ::getpid(), s.tid, SIGPROF);
            }
        }
    });
}

StallTrace::~StallTrace()
{
    stop();
}

void StallTrace::stop()
{
    // exchange makes a second stop(), such as the destructor's after an explicit one, return at
    // once instead of joining twice.
    if (m_state->stop.exchange(true))
        return;
    m_state->sampler.join();
    // A signal still on its way finds no sample.
    g_filling.store(nullptr);
}

void StallTrace::turned()
{
    m_state->lastTurn = nowMs();
}

void StallTrace::report(std::FILE* out, int longerThanMs) const
{
    const std::vector<Sample>& samples = m_state->samples;
    size_t i = 0;
    while (i < samples.size()) {
        // One stall: samples whose time since the last turn keeps growing.
        size_t end = i + 1;
        // Samples at 22, 24, 26, 22, 24 ms since the turn make two stalls: the drop from 26 to 22
        // means the loop turned in between.
        while (end < samples.size() && samples[end].sinceTurn > samples[end - 1].sinceTurn)
            ++end;
        const std::int64_t length = samples[end - 1].sinceTurn;
        if (length > longerThanMs) {
            std::fprintf(out, "stall at %.3f s, at least %lld ms, %zu samples\n",
                         (samples[i].ms - samples[i].sinceTurn) / 1000.0, (long long)length, end - i);
            std::map<std::string, int> stacks;
            for (size_t k = i; k < end; ++k) {
                const Sample& sample = samples[k];
                std::string key = std::string("  [") + sample.state + " sys " + sample.syscall + " " + sample.wchan
                                  + "]\n";
                // Frames 0-2 are the handler and the signal's return.
                for (int f = 2; f < sample.frames && f < 30; ++f)
                    key += "      " + nameOf(sample.stack[f]) + "\n";
                ++stacks[key];
            }
            std::vector<std::pair<int, std::string>> sorted;
            for (const auto& entry : stacks)
                sorted.emplace_back(entry.second, entry.first);
            // Reverse iterators sort by count descending, ties by key; only the eight most
            // frequent are printed.
            std::sort(sorted.rbegin(), sorted.rend());
            for (size_t k = 0; k < sorted.size() && k < 8; ++k)
                std::fprintf(out, "  %d x%s", sorted[k].first, sorted[k].second.c_str());
        }
        i = end;
    }
}
