#pragma once
// The record of one download in the download-record store (ConfigData): written whole each
// time, in place of the record it had last (so that a rename at its end replaces it), and read
// back when the download goes on. The store may hold what another client wrote: a download
// that client finished is found by its record or, its record not written, on disk.

#include <QByteArray>
#include <QString>

class DownloadRecord
{
public:
    // What the record (or else the partial file's tag) says of the bytes on disk.
    struct Stored
    {
        QByteArray validator;
        qint64 total = 0; // 0 when unknown
    };

    // The record written next replaces the one of name (none when empty).
    void replaces(const QString& name) { m_replaced = name; }
    // The total is left empty while it is 0 and the download unfinished.
    void write(const QString& fileName, const QString& url, const QString& state, qint64 total,
               const QByteArray& validator);
    // Reads the record of fileName, which the next write replaces.
    Stored read(const QString& fileName, const QString& url);

    // A record of name is stored.
    static bool isStored(const QString& name);
    // The stored record of name names it, finished.
    static bool isFinished(const QString& name);
    // The finished file of the download of partial from url when another client completed it:
    // its record names it, or it is on disk (see findFinished()); empty when there is none.
    static QString finishedElsewhere(const QString& partial, const QString& url, qint64 total);
    // The file this partial of url finished as, found on disk: under the final or a numbered
    // name, of total bytes (any size when unknown), tagged with the address and not another
    // download's recorded file. Empty when there is none.
    static QString findFinished(const QString& partial, qint64 total, const QString& url);

private:
    QString m_replaced;
};
