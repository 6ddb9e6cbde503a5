#pragma once
// A media file for a test, made by the ffmpeg tool from its built-in sources: a picture
// (testsrc2, a colour, noise...) and sine tones, one sound track each. Set what the clip
// needs, then make() it; the container follows the file name's extension.

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace orvanto::test {

struct TestClip {
    struct Tone {
        int frequency = 440;
        int sampleRate = 44100;
    };

    // The picture source with its own options ("testsrc2", "color=c=red"); size, rate and
    // length are added to it. Empty: no picture.
    QString video = QStringLiteral("testsrc2");
    // Filters run on the picture source ("geq=..."), empty for none.
    QString videoFilter;
    // A whole filter graph that makes the picture instead of the source above.
    QString graph;
    QSize size{320, 240};
    int rate = 25;
    int seconds = 3;
    QVector<Tone> tones;
    int channels = 0; // 0: as the tones are made (mono)
    QString videoCodec = QStringLiteral("libx264");
    QString audioCodec = QStringLiteral("aac");
    // Output options before the file name ("-g", "25", "-preset", "ultrafast"...).
    QStringList extraArgs;

    // Writes the clip to path (over what is there); false, with ffmpeg's messages in the
    // log, when ffmpeg fails.
    bool make(const QString& path) const;
    // The ffmpeg arguments make() uses.
    QStringList arguments(const QString& path) const;
};

} // namespace orvanto::test
