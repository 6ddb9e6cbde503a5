#pragma once
// Enumerations and id types shared by the whole engine.

#include <QMetaType>
#include <QtGlobal>

namespace QtAV {

enum MediaStatus {
    UnknownMediaStatus = 0,
    NoMedia = 1,
    LoadingMedia = 2,
    LoadedMedia = 3,
    StalledMedia = 4,
    BufferingMedia = 5,
    BufferedMedia = 6,
    EndOfMedia = 7,
    InvalidMedia = 8
};

enum SeekType { AccurateSeek = 0, KeyFrameSeek = 1 };

// BufferTime: value in ms of media; BufferBytes: value in bytes; BufferPackets: value in packets.
enum BufferMode { BufferTime = 0, BufferBytes = 1, BufferPackets = 2 };

enum OutAspectRatioMode { RendererAspectRatio = 0, VideoAspectRatio = 1, CustomAspectRation = 2 };

typedef int VideoRendererId;
typedef int VideoDecoderId;

// Registers the engine's types that travel through queued signals. Called by AVPlayer's
// constructor; harmless to call again.
void registerMetaTypes();

} // namespace QtAV

Q_DECLARE_METATYPE(QtAV::MediaStatus)
