#pragma once
// What a download does with a response, decided before a byte of its body is written, from the
// response's headers and what is known of the bytes on disk. A pure function: it touches
// neither the reply nor the file.
//
// A body is written only when it is the rest of the file from the offset asked for (206 with a
// range that starts there) or the whole file (200), and only when the file's whole size is
// announced, so that the end can tell a complete file from a cut one. The rest of a file whose
// bytes on disk are of another version (another validator or another total) is not continued:
// the file is fetched again from its first byte. A 416 with the file's size says the bytes on
// disk are the whole file when they are of the version the server has now.

#include "downloadresponse.h"

#include <QByteArray>
#include <QString>

class DownloadResponsePolicy
{
public:
    enum Action {
        Write,      // the body is the file from the offset on
        WriteWhole, // the whole file came for an offset: once its first byte is here it replaces
                    // the bytes on disk; until then they stay, with what is known of them
        Complete,   // nothing is left to send: the bytes on disk are the whole file
        StartOver,  // the bytes on disk are of another version: fetch the file again from byte 0
        Refuse,     // unusable: nothing is written and the transfer ends interrupted
    };

    // What the transfer knows of the bytes on disk.
    struct OnDisk
    {
        qint64 offset = 0;     // where the request asked the file from
        qint64 size = -1;      // the partial file's size, -1 when no file is open
        qint64 total = 0;      // the whole size recorded for it, 0 when unknown
        QByteArray validator;  // the version they are of, empty when unknown
    };

    struct Decision
    {
        Action action = Refuse;
        qint64 total = -1; // the file's whole size as the response announces it, -1 for none
        QString reason;    // why, for StartOver and Refuse (empty when it has no more to say)
    };

    static Decision decide(const DownloadResponse& response, const OnDisk& disk);

private:
    static Decision rest(const DownloadResponse& response, const OnDisk& disk);
    static Decision nothingLeft(const DownloadResponse& response, const OnDisk& disk);
};
