#include "partialfiletag.h"

#include <QFile>

#include <cerrno>

#include <sys/xattr.h>

namespace {

const char* const kUrl = "user.orvanto.url";
const char* const kValidator = "user.orvanto.validator";

QByteArray attribute(const QByteArray& path, const char* name)
{
    char value[1024];
    const ssize_t size = ::getxattr(path.constData(), name, value, sizeof value);
    return size > 0 ? QByteArray(value, int(size)) : QByteArray();
}

bool setAttribute(const QByteArray& path, const char* name, const QByteArray& value)
{
    if (value.isEmpty())
        return ::removexattr(path.constData(), name) == 0 || errno == ENODATA;
    return ::setxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

} // namespace

PartialFileTag PartialFileTag::read(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    PartialFileTag tag;
    tag.url = QString::fromUtf8(attribute(native, kUrl));
    tag.validator = attribute(native, kValidator);
    return tag;
}

bool PartialFileTag::write(const QString& path, const PartialFileTag& tag)
{
    const QByteArray native = QFile::encodeName(path);
    return setAttribute(native, kUrl, tag.url.toUtf8()) && setAttribute(native, kValidator, tag.validator);
}
