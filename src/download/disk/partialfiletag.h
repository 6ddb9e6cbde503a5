#pragma once
// What a download's file is a part of, kept with the file itself: the address it comes from
// and the validator (ETag or Last-Modified) of its bytes. It lets a partial file whose record
// is lost be continued safely, and a finished file whose record was never written be found
// again. It is kept in the file's extended attributes; on a file system without user
// attributes (FAT, some network shares), in a small hidden file beside it, which goes with
// the file to its final name and is removed with it. Neither way follows a symbolic link: the
// tag of a name that is a link is empty and cannot be written.
//
// While a finished download takes its final name, the tag also says so (a rename mark): where
// the file system renames only as a second name and the removal of the first, a kill between
// the two leaves both names, each with the mark, whatever link counts and inode numbers the
// file system reports; the next start completes that rename by the marks (PartialFileRepair).

#include <QByteArray>
#include <QString>

class PartialFileTag
{
public:
    QString url;
    QByteArray validator;

    // A rename of the partial file "from" to "to" (file names in one folder), told apart from
    // any other by its token.
    struct RenameMark
    {
        QString from;
        QString to;
        QByteArray token;
        bool isEmpty() const { return token.isEmpty(); }
        bool operator==(const RenameMark& other) const
        {
            return from == other.from && to == other.to && token == other.token;
        }
    };

    static PartialFileTag read(const QString& path);
    // False when the tag could be kept neither way (nothing else depends on it).
    static bool write(const QString& path, const PartialFileTag& tag);
    // Before path is renamed to target: a tag kept beside path is kept beside target as well.
    static void copyBeside(const QString& path, const QString& target);
    // Removes a tag kept beside path (after path was renamed or removed), with the new tag a
    // process killed while writing it left.
    static void removeBeside(const QString& path);
    // True for the name of a file that holds the tag of another one, or a new tag for it.
    static bool isBesideName(const QString& fileName);
    // True for the name of a tag's new file, this version's or an earlier one's.
    static bool isNewBesideName(const QString& fileName);
    // The file whose tag the file of that name (isBesideName) holds, in the same folder.
    static QString taggedFileOf(const QString& besidePath);

    // Marks the plain file path as being renamed to the file name target beside it, with a new
    // token; before the rename begins, and before copyBeside(). False when it cannot be kept.
    static bool markRename(const QString& path, const QString& target);
    // The rename mark path carries; empty when none.
    static RenameMark renameMark(const QString& path);
    // Takes the rename mark off path, once the rename is done or given up.
    static void clearRenameMark(const QString& path);
};
