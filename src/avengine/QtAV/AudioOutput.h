#pragma once
// Sound output on Qt Multimedia. The decode thread writes 16-bit PCM into a bounded ring
// buffer; QAudioOutput pulls from it on the thread that owns this object (the GUI thread).
// Without a sound device the output is a null output: it accepts data at the pace of the
// player's clock and drops it, so timing stays right. Volume is applied in software
// (clamped to >= 0; 1.0 = unity, up to 4.0 amplifies).

#include <QtAV/AudioFormat.h>
#include <QByteArray>
#include <QObject>
#include <memory>

namespace QtAV {

class AudioOutputPrivate;

class AudioOutput : public QObject
{
    Q_OBJECT
public:
    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // GUI thread:
    bool open();
    bool close();
    bool isOpen() const;
    // False when no sound device exists (the null output is then used).
    bool isAvailable() const;
    // Any thread. A new format takes effect at the next open(); a playing medium follows
    // (close(), setAudioFormat(), open() changes the channel layout while playing).
    AudioFormat audioFormat() const;
    void setAudioFormat(const AudioFormat& format);

    // Any thread:
    qreal volume() const;
    void setVolume(qreal volume);
    bool isMute() const;
    void setMute(bool mute);

    // Used by the player's pipeline (any thread). write() blocks while the ring is full
    // until space is free or abortWrite() is called; returns false when aborted or closed.
    bool write(const QByteArray& pcm, qint64 ptsMs);
    // The chunk covers media time ptsStart..ptsEnd (differs from its length at speed != 1).
    // A serial >= 0 that differs from the one set by clear(serial) drops the chunk.
    bool writeChunk(const QByteArray& pcm, qint64 ptsStart, qint64 ptsEnd, int serial = -1);
    void abortWrite();
    void resumeWrite();
    // Drops buffered data (seek, stop); a serial >= 0 becomes the one writes must carry.
    void clear(int serial = -1);
    // Drops the sound that ends at or before media time ms, written or still to come, until
    // the next clear(): the sound of a start or a seek begins with its first picture.
    void dropBefore(qint64 ms);
    void setPaused(bool paused);
    // Holds the sound back without stopping the device (it plays silence meanwhile): what
    // is written waits, and the clock does not run on it.
    void setHeld(bool held);
    // Media time of the sample heard (ms), or -1 before the first sample was handed over.
    // The reading holds at *measuredNs (steady clock); *running is false while the device
    // has not started to play (the value is then the first sample's time).
    // Thread of the output (GUI).
    qint64 playedTimestamp(qint64* measuredNs = nullptr, bool* running = nullptr) const;
    // Sound in the ring, not yet handed to the device.
    qint64 bufferedMs() const;
    // Sound written and not yet played: the ring and what the device still holds of it
    // (bounded: a device that stopped taking data counts as played a while after its last
    // sound). Thread of the output (GUI).
    qint64 pendingMs() const;

signals:
    void volumeChanged(qreal);
    void muteChanged(bool);

private:
    std::unique_ptr<AudioOutputPrivate> d;
};

} // namespace QtAV
