#include <QtAV/AudioOutput.h>
#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace QtAV {

namespace {
// Audio buffered ahead of the device: enough to ride out a busy GUI thread, short enough
// that a seek or a volume change is heard soon.
constexpr qint64 kRingMs = 300;
// What the sound device buffers itself: its pull timer must not starve on a busy GUI thread.
constexpr qint64 kDeviceBufferMs = 200;
// A device that has not started to play this long after it was opened is taken as playing
// (some sinks start late; a device that never starts must not stop the clock for good).
constexpr qint64 kDeviceStartTimeoutMs = 3000;
// Bound of the latency taken from the start of a device (see playedTimestamp()).
constexpr qint64 kMaxStartLatencyMs = 1500;
// The device is taken to have played what it holds this long after the last sound was
// handed to it, whatever it reports (a device that stopped taking data must not keep the
// end of the medium from coming).
constexpr qint64 kMaxDrainMs = kDeviceBufferMs + kMaxStartLatencyMs;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// The ring of PCM chunks between the decode thread (write) and the device (readData on the
// thread of the QAudioOutput). With the null output the consumption is computed from the
// wall clock instead.
class AudioRing : public QIODevice
{
public:
    struct Chunk
    {
        QByteArray data;
        int offset = 0;
        qint64 ptsStart = 0;  // media time of the first byte
        qint64 ptsEnd = 0;    // media time after the last byte
    };

    std::mutex mutex;
    std::condition_variable cond;
    // guarded by mutex:
    std::deque<Chunk> chunks;
    qint64 buffered = 0;        // bytes in chunks
    qint64 capacity = 0;        // bytes
    qint64 readPts = -1;        // media time after the last byte handed to the device
    qint64 firstPts = -1;       // media time of the first byte handed after open or clear
    qint64 handoffNs = -1;      // steady clock when readPts last moved
    // The device's start: it takes in its whole buffer first and asks for more only once it
    // plays, so its first request past deviceBytes marks the first sample heard.
    qint64 deviceBytes = 0;     // the device's buffer (0: no device)
    qint64 handedBytes = 0;     // bytes handed since the first sample after open, silence included
    qint64 handedDataBytes = 0; // of which from chunks (since open or clear)
    qint64 deviceStartNs = -1;  // steady clock of that first request
    qint64 deviceTotalBytes = 0; // bytes handed to the device since open, silence included
    qint64 deviceDataEnd = 0;    // deviceTotalBytes after the last byte of sound handed
    qint64 dataHandoffNs = -1;   // steady clock when that byte was handed
    bool aborted = false;
    bool paused = false;
    bool held = false;          // see AudioOutput::setHeld
    bool soundHanded = false;   // the device has had sound since it was opened
    bool nullOutput = false;
    int serial = -1;
    int clears = 0;             // clear() calls: the readings of the GUI thread start again
    qint64 dropBefore = INT64_MIN; // see AudioOutput::dropBefore
    int bytesPerSecond = 0;
    // null output: bytes consumed since nullClock started; measured against that fixed
    // start so that no rest of a millisecond is lost between calls
    QElapsedTimer nullClock;
    qint64 nullConsumed = 0;

    std::atomic<int> volumeQ8{256};  // volume * 256, mute folded in by AudioOutput

    // Null output: drop what the wall clock has consumed since the last call.
    void consumeNullLocked()
    {
        if (!nullOutput || paused || held || bytesPerSecond <= 0)
            return;
        if (!nullClock.isValid()) {
            nullClock.start();
            nullConsumed = 0;
            return;
        }
        qint64 due = qint64(double(nullClock.nsecsElapsed()) * bytesPerSecond / 1e9);
        due -= due % 4;
        const qint64 bytes = due - nullConsumed;
        if (bytes <= 0)
            return;
        if (takeLocked(nullptr, bytes) < bytes) {
            // ran dry: the time without data is not owed to the next chunk
            nullClock.start();
            nullConsumed = 0;
            return;
        }
        nullConsumed = due;
    }

    qint64 takeLocked(char* out, qint64 max)
    {
        qint64 done = 0;
        while (done < max && !chunks.empty()) {
            Chunk& c = chunks.front();
            const qint64 n = qMin<qint64>(max - done, c.data.size() - c.offset);
            if (out)
                memcpy(out + done, c.data.constData() + c.offset, size_t(n));
            if (readPts < 0)
                firstPts = c.ptsStart;
            c.offset += int(n);
            done += n;
            readPts = c.ptsStart + (c.ptsEnd - c.ptsStart) * c.offset / qMax(1, c.data.size());
            if (c.offset >= c.data.size())
                chunks.pop_front();
        }
        buffered -= done;
        if (done > 0)
            handoffNs = steadyNs();
        if (out)
            handedDataBytes += done;
        soundHanded = soundHanded || (out && done > 0);
        return done;
    }

    // Bytes handed to the device (readData): n of them sound, the rest of len silence.
    void handedLocked(qint64 n, qint64 len)
    {
        deviceTotalBytes += len;
        if (n > 0) {
            deviceDataEnd = deviceTotalBytes - (len - n);
            dataHandoffNs = steadyNs();
        }
    }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        qint64 n;
        bool silence = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            maxlen -= maxlen % 4;
            if (deviceStartNs < 0 && deviceBytes > 0 && handedBytes >= deviceBytes && maxlen > 0)
                deviceStartNs = steadyNs();
            n = held ? 0 : takeLocked(data, maxlen);
            if (n == 0 && maxlen > 0 && soundHanded) {
                // starved: hand silence so that the device keeps running instead of going idle
                // (before the first sound it waits instead: silence taken in then would stand
                // before that sound, and the picture with it)
                n = qMin<qint64>(maxlen, bytesPerSecond / 50);
                silence = true;
            }
            handedLocked(silence ? 0 : n, n);
            if (readPts >= 0)
                handedBytes += n;  // silence before the first sample delays it, not the start
        }
        cond.notify_all();
        if (silence) {
            memset(data, 0, size_t(n));
            return n;
        }
        const int v = volumeQ8.load();
        if (v != 256) {
            qint16* s = reinterpret_cast<qint16*>(data);
            for (qint64 i = 0; i < n / 2; ++i)
                s[i] = qint16(qBound(-32768, (s[i] * v) >> 8, 32767));
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
        return buffered + QIODevice::bytesAvailable();
    }
};

class AudioOutputPrivate
{
public:
    mutable std::mutex formatMutex;
    AudioFormat format;                 // guarded by formatMutex (read by the decode thread)
    QPointer<QAudioOutput> output;      // GUI thread
    std::shared_ptr<AudioRing> ring = std::make_shared<AudioRing>();  // shared with a device being disposed
    std::atomic<bool> open{false};
    std::atomic<bool> available{false};
    std::atomic<bool> mute{false};
    std::atomic<qreal> volume{1.0};

    // What playedTimestamp() saw last (GUI thread; only it and open() write them): a reading
    // counts as new only when the handed-over position or the device's fill changed. A
    // clear() on any thread is seen through the ring's count of them.
    qint64 seenPts = -1;
    qint64 seenQueued = -1;
    int seenClears = 0;
    qint64 readingNs = -1;
    bool deviceStarted = false;
    qint64 openedNs = 0;
    qint64 startLatencyMs = 0;  // what the device had taken in when it started to play

    // Stops the device and lets the event loop destroy it: the sound system's destructor
    // runs events of its own, which must never run inside the player's teardown. The ring
    // it read from stays alive until then.
    void disposeOutput()
    {
        QAudioOutput* out = output.data();
        output.clear();
        if (!out)
            return;
        out->stop();
        QObject::disconnect(out, nullptr, nullptr, nullptr);
        out->setParent(nullptr);
        QObject::connect(out, &QObject::destroyed, [keep = ring] {});
        out->deleteLater();
    }

    void applyVolume()
    {
        ring->volumeQ8 = mute ? 0 : int(volume.load() * 256);
    }
};

AudioOutput::AudioOutput(QObject* parent) : QObject(parent), d(new AudioOutputPrivate)
{
    d->available = !QAudioDeviceInfo::defaultOutputDevice().isNull();
    d->format.setChannelLayout(AudioFormat::ChannelLayout_Stereo);
    // unbuffered: the device takes what it asks for, so no audio waits unaccounted for in a
    // read buffer of QIODevice (up to 16 KB, 90 ms at 44.1 kHz stereo) behind the readings
    d->ring->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

AudioOutput::~AudioOutput()
{
    close();
}

bool AudioOutput::open()
{
    close();
    AudioFormat fmt = audioFormat();
    if (!fmt.isValid()) {
        fmt.setSampleRate(44100);
        fmt.setChannels(2);
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    d->available = !device.isNull();
    bool nullOutput = !d->available;
    if (!nullOutput) {
        QAudioFormat f;
        f.setSampleRate(fmt.sampleRate());
        f.setChannelCount(fmt.channels());
        f.setSampleSize(16);
        f.setSampleType(QAudioFormat::SignedInt);
        f.setByteOrder(QAudioFormat::LittleEndian);
        f.setCodec(QStringLiteral("audio/pcm"));
        if (!device.isFormatSupported(f)) {
            f = device.nearestFormat(f);
            if (f.sampleSize() != 16 || f.sampleType() != QAudioFormat::SignedInt) {
                nullOutput = true;
            } else {
                fmt.setSampleRate(f.sampleRate());
                fmt.setChannels(f.channelCount());
            }
        }
        if (!nullOutput) {
            d->output = new QAudioOutput(device, f, this);
            d->output->setBufferSize(int(fmt.bytesPerSecond() * kDeviceBufferMs / 1000));
            d->output->setVolume(1.0);
        }
    }
    setAudioFormat(fmt);
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        d->ring->aborted = false;
        d->ring->nullOutput = nullOutput;
        d->ring->bytesPerSecond = fmt.bytesPerSecond();
        d->ring->capacity = fmt.bytesPerSecond() * kRingMs / 1000;
        d->ring->nullClock.invalidate();
        d->ring->deviceBytes = 0;
        d->ring->handedBytes = d->ring->handedDataBytes = 0;
        d->ring->deviceStartNs = -1;
        d->ring->soundHanded = false;
        d->ring->deviceTotalBytes = d->ring->deviceDataEnd = 0;
        d->ring->dataHandoffNs = -1;
    }
    d->seenPts = d->seenQueued = d->readingNs = -1;
    d->deviceStarted = nullOutput;
    d->startLatencyMs = 0;
    d->openedNs = steadyNs();
    d->applyVolume();
    if (d->output) {
        d->output->start(d->ring.get());
        {
            std::lock_guard<std::mutex> lock(d->ring->mutex);
            d->ring->deviceBytes = d->output->bufferSize();
        }
        if (d->output->error() != QAudio::NoError) {
            qWarning("AudioOutput: the sound device does not start; using the null output");
            d->disposeOutput();
            std::lock_guard<std::mutex> lock(d->ring->mutex);
            d->ring->nullOutput = true;
        }
    }
    d->open = true;
    return true;
}

bool AudioOutput::close()
{
    if (!d->open)
        return true;
    abortWrite();
    d->disposeOutput();
    clear();
    d->open = false;
    return true;
}

bool AudioOutput::isOpen() const { return d->open; }
bool AudioOutput::isAvailable() const { return d->available; }
AudioFormat AudioOutput::audioFormat() const
{
    std::lock_guard<std::mutex> lock(d->formatMutex);
    return d->format;
}

void AudioOutput::setAudioFormat(const AudioFormat& format)
{
    std::lock_guard<std::mutex> lock(d->formatMutex);
    d->format = format;
}

qreal AudioOutput::volume() const { return d->volume; }

void AudioOutput::setVolume(qreal volume)
{
    volume = qMax<qreal>(0, volume);
    if (qFuzzyCompare(volume + 1, d->volume.load() + 1))
        return;
    d->volume = volume;
    d->applyVolume();
    emit volumeChanged(volume);
}

bool AudioOutput::isMute() const { return d->mute; }

void AudioOutput::setMute(bool mute)
{
    if (d->mute.exchange(mute) == mute)
        return;
    d->applyVolume();
    emit muteChanged(mute);
}

bool AudioOutput::write(const QByteArray& pcm, qint64 ptsMs)
{
    return writeChunk(pcm, ptsMs, ptsMs);
}

bool AudioOutput::writeChunk(const QByteArray& pcm, qint64 ptsStart, qint64 ptsEnd, int serial)
{
    AudioRing& r = *d->ring;
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        if (r.aborted)
            return false;
        if (serial >= 0 && r.serial >= 0 && serial != r.serial)
            return true;  // data from before a seek
        if (r.dropBefore != INT64_MIN && ptsEnd <= r.dropBefore)
            return true;  // before the first picture
        r.consumeNullLocked();
        if (r.buffered == 0 || r.buffered + pcm.size() <= r.capacity || r.capacity <= 0)
            break;
        if (r.nullOutput) {
            // null output: wait for the wall clock to consume the excess
            const qint64 excess = r.buffered + pcm.size() - r.capacity;
            const qint64 waitMs = qBound<qint64>(1, excess * 1000 / qMax(1, r.bytesPerSecond), 100);
            r.cond.wait_for(lock, std::chrono::milliseconds(r.paused ? 100 : waitMs));
        } else {
            r.cond.wait(lock);
        }
    }
    AudioRing::Chunk c;
    c.data = pcm;
    c.ptsStart = ptsStart;
    c.ptsEnd = ptsEnd;
    r.chunks.push_back(std::move(c));
    r.buffered += pcm.size();
    return true;
}

void AudioOutput::abortWrite()
{
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        d->ring->aborted = true;
    }
    d->ring->cond.notify_all();
}

void AudioOutput::resumeWrite()
{
    std::lock_guard<std::mutex> lock(d->ring->mutex);
    d->ring->aborted = false;
}

void AudioOutput::clear(int serial)
{
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        if (serial >= 0)
            d->ring->serial = serial;
        d->ring->chunks.clear();
        d->ring->buffered = 0;
        d->ring->dropBefore = INT64_MIN;
        d->ring->readPts = -1;
        d->ring->firstPts = -1;
        d->ring->handedDataBytes = 0;
        d->ring->nullClock.invalidate();
        ++d->ring->clears;
    }
    d->ring->cond.notify_all();
}

void AudioOutput::dropBefore(qint64 ms)
{
    {
        AudioRing& r = *d->ring;
        std::lock_guard<std::mutex> lock(r.mutex);
        r.dropBefore = ms;
        while (!r.chunks.empty() && r.chunks.front().ptsEnd <= ms) {
            r.buffered -= r.chunks.front().data.size() - r.chunks.front().offset;
            r.chunks.pop_front();
        }
    }
    d->ring->cond.notify_all();
}

void AudioOutput::setPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        d->ring->consumeNullLocked();
        d->ring->paused = paused;
        d->ring->nullClock.invalidate();
    }
    if (d->output) {
        if (paused)
            d->output->suspend();
        else
            d->output->resume();
    }
    d->ring->cond.notify_all();
}

void AudioOutput::setHeld(bool held)
{
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        d->ring->consumeNullLocked();
        d->ring->held = held;
        d->ring->nullClock.invalidate();
    }
    d->ring->cond.notify_all();
}

qint64 AudioOutput::playedTimestamp(qint64* measuredNs, bool* running) const
{
    qint64 pts, firstPts, handoffNs, deviceStartNs, handedDataBytes;
    int bps, clears;
    bool nullOutput;
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        d->ring->consumeNullLocked();
        clears = d->ring->clears;
        pts = d->ring->readPts;
        firstPts = d->ring->firstPts;
        handoffNs = d->ring->handoffNs;
        deviceStartNs = d->ring->deviceStartNs;
        handedDataBytes = d->ring->handedDataBytes;
        bps = d->ring->bytesPerSecond;
        nullOutput = d->ring->nullOutput;
    }
    if (clears != d->seenClears) {
        d->seenClears = clears;
        d->seenPts = d->seenQueued = -1;
    }
    if (pts < 0 || bps <= 0)
        return -1;
    const qint64 now = steadyNs();
    const qint64 queued = d->output ? qMax(0, d->output->bufferSize() - d->output->bytesFree()) : 0;
    const qint64 reading = pts - queued * 1000 / bps;
    // It plays from the first sample, heard at deviceStartNs when that is known (else now).
    // What it took in beyond the fill Qt reports and beyond what it played since sits in the
    // sound server and its sink (their latency, which Qt does not tell): later readings are
    // less by it. Played media time is wall time scaled as the media handed over is to its
    // length in sound (they differ at speed != 1).
    auto startPlaying = [&](qint64 atNs) {
        d->deviceStarted = true;
        double playedMs = 0;
        if (deviceStartNs > 0 && handedDataBytes > 0 && atNs > deviceStartNs)
            playedMs = double(atNs - deviceStartNs) / 1e6 * double(pts - firstPts)
                       / (double(handedDataBytes) * 1000 / bps);
        d->startLatencyMs = qBound<qint64>(0, reading - firstPts - qint64(playedMs), kMaxStartLatencyMs);
    };
    if (nullOutput || !d->output) {
        d->readingNs = now;
    } else if (pts != d->seenPts || queued != d->seenQueued) {
        // a new position handed over was taken at the hand-over, a new fill is seen now
        const qint64 atNs = pts != d->seenPts && handoffNs > 0 ? handoffNs : now;
        // The device played something when it asked for more than its buffer, its fill went
        // down or much more than its own buffer (plus what the sound system takes first) has
        // been handed over.
        if (!d->deviceStarted
            && (deviceStartNs > 0 || (d->seenQueued >= 0 && queued < d->seenQueued)
                || pts - firstPts > 2 * kDeviceBufferMs))
            startPlaying(atNs);
        d->readingNs = atNs;
        d->seenPts = pts;
        d->seenQueued = queued;
    }
    if (!d->deviceStarted && now - d->openedNs > kDeviceStartTimeoutMs * 1000000)
        startPlaying(now);
    if (measuredNs)
        *measuredNs = d->readingNs;
    if (running)
        *running = d->deviceStarted;
    if (!d->deviceStarted)
        return firstPts;
    return reading - d->startLatencyMs;
}

qint64 AudioOutput::bufferedMs() const
{
    std::lock_guard<std::mutex> lock(d->ring->mutex);
    d->ring->consumeNullLocked();
    return d->ring->bytesPerSecond > 0 ? d->ring->buffered * 1000 / d->ring->bytesPerSecond : 0;
}

qint64 AudioOutput::pendingMs() const
{
    qint64 ringBytes, handed, dataEnd, dataHandoffNs;
    int bps;
    {
        std::lock_guard<std::mutex> lock(d->ring->mutex);
        d->ring->consumeNullLocked();
        ringBytes = d->ring->buffered;
        handed = d->ring->deviceTotalBytes;
        dataEnd = d->ring->deviceDataEnd;
        dataHandoffNs = d->ring->dataHandoffNs;
        bps = d->ring->bytesPerSecond;
    }
    if (bps <= 0)
        return 0;
    const qint64 ringMs = ringBytes * 1000 / bps;
    if (!d->output || dataHandoffNs < 0 || (steadyNs() - dataHandoffNs) / 1000000 > kMaxDrainMs)
        return ringMs;
    // The device has played what it was handed but what it still holds (silence handed
    // after the sound included); the sound is out when that reaches its end.
    const qint64 queued = qMax(0, d->output->bufferSize() - d->output->bytesFree());
    const qint64 deviceMs = qMax<qint64>(0, dataEnd - (handed - queued)) * 1000 / bps;
    return ringMs + qMin(deviceMs, kMaxDrainMs);
}

} // namespace QtAV
