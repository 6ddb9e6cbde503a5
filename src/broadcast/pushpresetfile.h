#pragma once
// The file through which the encoder reads the application and stream name of its push
// address (its "-fpre" preset), so that neither shows on its command line, which every user
// of the machine can read. It is readable and writable by the user only and lies in the
// temporary folder under the name "orvanto-push-<pid>-XXXXXX" of the client that wrote it: a
// file left by a client that ended before removing it (killed before its encoder read the
// file) is removed by the next client's removeStale().
//
// The encoder reads the file in lines of at most 999 bytes: a longer value cannot go this way
// (see carries()).

#include <QString>

#include <memory>

class QTemporaryFile;

class PushPresetFile
{
public:
    PushPresetFile();
    ~PushPresetFile();

    // Whether the encoder reads both values whole from such a file: no line break in either,
    // and each line within the encoder's line length. *why says what stops them.
    static bool carries(const QString& app, const QString& playpath, QString* why);

    // Writes "rtmp_app" and "rtmp_playpath" (each only when not empty) to a new file in
    // place of the one held so far. False, with no file held, when the file would not carry
    // them or cannot be written.
    bool write(const QString& app, const QString& playpath, QString* error);
    // The file held, empty when none.
    QString fileName() const;
    // Removes the file held.
    void remove();

    // Removes the files of this pattern whose client no longer runs.
    static void removeStale();
    // The pid in the name of such a file; 0 when the name is not of that pattern.
    static qint64 ownerPid(const QString& fileName);

private:
    std::unique_ptr<QTemporaryFile> m_file;
};
