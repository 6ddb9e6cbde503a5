#pragma once
// What a partial file is a part of, kept on the file itself (extended attributes): the address
// it comes from and the validator (ETag or Last-Modified) of its bytes. It lets a partial file
// whose record is lost be continued safely. On a file system without user attributes nothing
// is kept and such a file is started again.

#include <QByteArray>
#include <QString>

class PartialFileTag
{
public:
    QString url;
    QByteArray validator;

    static PartialFileTag read(const QString& path);
    // False when the file system keeps no user attributes (nothing else depends on it).
    static bool write(const QString& path, const PartialFileTag& tag);
};
