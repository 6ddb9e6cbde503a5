#pragma once
// Files of the download folder, tested, opened and renamed without following a symbolic link
// that was put at their name: nothing written for a download ever lands outside the folder,
// and a link found at a name is refused, never replaced.

#include <QIODevice>
#include <QString>

class QFile;

class DownloadFile
{
public:
    enum Rename { Renamed, Taken, Failed };

    // Something has this name: a file, a folder or a link (dangling or not).
    static bool isTaken(const QString& path);
    // A plain file of this name, not a link.
    static bool isPlainFile(const QString& path);
    // Both names are one plain file (a hard link), neither of them a link.
    static bool isSameFile(const QString& path, const QString& other);
    // The open file fd still has the name path: it was not removed or replaced meanwhile (its
    // folder with it, say).
    static bool isNamed(int fd, const QString& path);
    // The number of names the plain file path has; 0 when it is no plain file.
    static int linkCount(const QString& path);

    // Opens the plain file path for writing into file (WriteOnly and Unbuffered, with Append,
    // Truncate, NewOnly or ExistingOnly as mode says), never through a link; false with the
    // system's reason (and its errno in error).
    static bool openForWriting(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* reason,
                               int* error = nullptr);

    // Gives the file from the name to, only while nothing has that name: in one step where the
    // file system can, else as a second name and the removal of the first (a process killed in
    // between leaves both names on one file). Taken when something has the name to.
    static Rename rename(const QString& from, const QString& to, QString* reason);

    // Writes what the folder of path holds (its names) to the disk: after a rename in it.
    // False with the system's reason.
    static bool syncFolderOf(const QString& path, QString* reason);

    // The system's text for an errno value.
    static QString systemReason(int error);

    // What some file systems (FUSE folders) tell, for tests to see what follows from it:
    // names numbered on their own, each with one link and an inode number of its own,
    // whatever they name.
    struct Quirks
    {
        bool namesNumberedApart = false;
    };
    // nullptr: the file system as it is. The quirks must outlive their use.
    static void setQuirks(const Quirks* quirks);
};
