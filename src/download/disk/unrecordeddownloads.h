#pragma once
// Downloads on disk that no record names, whose tag (PartialFileTag) still says where they came
// from: a download that ended while its record could not be written (a full disk) left its
// finished file, and a kill before a new download's first record reached the disk left its
// partial file.

#include <QJsonObject>
#include <QList>
#include <QString>

class ConfigData;

class UnrecordedDownloads
{
public:
    // A finished record for each complete file in dir whose tag names an address and
    // that no record of store claims: none names the file, and no unfinished record of that
    // address has lost its partial file (its row takes the finished file when it is built).
    // An unfinished record (no total yet, so its row shows it paused) for each partial file
    // whose tag names an address, that no record names and no live client writes.
    // Removes on the way the lock files of partial files that no live client holds. Files that
    // mark a deletion (DownloadDeletion) are none of these.
    static QList<QJsonObject> find(const QString& dir, const ConfigData& store);
};
