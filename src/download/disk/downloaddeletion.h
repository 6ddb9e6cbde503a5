#pragma once
// Deleting a download so that no kill, at any moment, brings its row back or leaves its file.
// The file is first renamed out of the way, to a hidden name beside it that marks the deletion
// (a row whose file is gone gets an empty file of that name); then the record's removal goes to
// disk, on the records' own thread, and only once it is there does the marked file go. The
// next start ends a deletion that a kill interrupted, before the rows are built: the record
// goes, and once that is on disk the marked file. A marked file is never taken for a download
// without a record (UnrecordedDownloads).

#include <QString>

class ConfigData;

class DownloadDeletion
{
public:
    // Deletes the download whose file is fileName: its record in store, and the file when it
    // lies directly in dir (one elsewhere is left on disk). Does not wait for the disk.
    static void remove(const QString& fileName, const QString& dir, ConfigData* store);
    // Ends every deletion in dir that an earlier run began and did not end.
    static void finishPending(const QString& dir, ConfigData* store);
    // The name that marks the deletion of fileName, beside it.
    static QString markOf(const QString& fileName);
    // True for a name markOf() gives.
    static bool isMarkName(const QString& fileName);
};
