#pragma once
// What a start does with the download folder before the download list is built from the
// records, in this order: it ends the deletions an earlier run began (DownloadDeletion),
// completes the renames to a final name that a kill cut halfway (known by the rename marks of
// PartialFileTag, whatever link counts and inode numbers the file system tells), sweeps what
// no download needs any more (the tags of files that are gone, tags' new files that a kill
// left, empty untagged partial files no record names) and lists the downloads on disk that no
// record names (UnrecordedDownloads). Nothing a live client holds the lock of is touched.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class ConfigData;

class DownloadRestore
{
public:
    struct Result
    {
        QJsonArray stored;              // the records as stored, each finished rename in place
        QList<QJsonObject> unrecorded;  // added to the store as well
    };

    // All of it, for the list of a start.
    static Result run(const QString& dir, ConfigData* store);

    // The renames of dir cut halfway are completed: the partial name goes, and the record
    // naming it names the finished file. Returns the finished files.
    static QStringList completeCutRenames(const QString& dir, ConfigData* store);
    // Removes what no download of dir needs any more; returns what it removed (each also logged
    // before it goes).
    static QStringList sweep(const QString& dir, const ConfigData& store);
};
