#pragma once
// Finished downloads that no record names: a download that ended while its record could not
// be written (a full disk) left its file, whose tag (PartialFileTag) still says where it came from.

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
    // Removes on the way the lock files of partial files that no live client holds.
    static QList<QJsonObject> find(const QString& dir, const ConfigData& store);
};
