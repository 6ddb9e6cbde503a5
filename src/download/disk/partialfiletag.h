#pragma once
// What a download's file is a part of, kept with the file itself: the address it comes from
// and the validator (ETag or Last-Modified) of its bytes. It lets a partial file whose record
// is lost be continued safely, and a finished file whose record was never written be found
// again. It is kept in the file's extended attributes; on a file system without user
// attributes (FAT, some network shares), in a small hidden file beside it, which goes with
// the file to its final name and is removed with it. Neither way follows a symbolic link: the
// tag of a name that is a link is empty and cannot be written.

#include <QByteArray>
#include <QString>

class PartialFileTag
{
public:
    QString url;
    QByteArray validator;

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
};
