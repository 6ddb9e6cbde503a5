#pragma once
// The download records' file: one JSON object {"ConfigData": [records]} in Qt's indented form.
// Read without waiting on what is not a plain file, and only as far as records of a sensible
// size go; a file that cannot be read whole is moved aside under a name of its own. Written to
// a new file that replaces the old one only once all of it is on disk. Another client's write
// is told by the file's identity (device, inode, size, modification time).

#include "recordlist.h"

#include <QJsonArray>
#include <QString>

class RecordFile
{
public:
    // Which file was read or written last: another client's write makes a new one.
    struct Id
    {
        qint64 device = -1, inode = -1, size = -1, modified = -1;
        bool operator==(const Id& o) const
        {
            return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
        }
    };
    enum class State { Missing, Whole, Damaged };

    // The lock beside the file that every write holds.
    static QString lockPath(const QString& path);
    static Id idOf(const QString& path);
    // Reads the file into records; the records it holds that can be used when it is Damaged
    // (error says why). Never waits on something that is not a plain file.
    static State read(const QString& path, QJsonArray* records, QString* error, Id* id);
    // Moves a damaged file out of the way of the next write; where it went, or empty.
    static QString keepAside(const QString& path, const QString& why);
    // Removes the temporary copies that writes interrupted before their rename left.
    static void removeStaleCopies(const QString& path);
    // Writes records as the file's text; why it failed in the system's words, empty when the
    // file holds them whole.
    static QString write(const QString& path, const RecordList& records);
};
