#pragma once
// Output format of the audio device: sample rate, channel count and the channel layout
// that the engine mixes the decoded audio into. Samples are always signed 16 bit.

namespace QtAV {

class AudioFormat
{
public:
    enum ChannelLayout {
        ChannelLayout_Left = 0,    // the left input channel on every output channel
        ChannelLayout_Right = 1,
        ChannelLayout_Center = 2,  // mono mix on every output channel
        ChannelLayout_Stereo = 3,
        ChannelLayout_Unsupported = 4  // keep the input's own layout
    };

    AudioFormat() = default;

    bool isValid() const { return m_sampleRate > 0 && m_channels > 0; }
    int sampleRate() const { return m_sampleRate; }
    void setSampleRate(int rate) { m_sampleRate = rate; }
    int channels() const { return m_channels; }
    void setChannels(int channels) { m_channels = channels; }
    ChannelLayout channelLayout() const { return m_layout; }
    void setChannelLayout(ChannelLayout layout) { m_layout = layout; }
    int bytesPerFrame() const { return m_channels * 2; }
    int bytesPerSecond() const { return m_sampleRate * bytesPerFrame(); }

    bool operator==(const AudioFormat& o) const
    {
        return m_sampleRate == o.m_sampleRate && m_channels == o.m_channels && m_layout == o.m_layout;
    }
    bool operator!=(const AudioFormat& o) const { return !(*this == o); }

private:
    int m_sampleRate = 0;
    int m_channels = 0;
    ChannelLayout m_layout = ChannelLayout_Unsupported;
};

} // namespace QtAV
