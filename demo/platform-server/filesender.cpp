#include "filesender.h"

#include "interrupter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <httplib.h>
#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace demo {

namespace {

QString httpDate(const QDateTime& t)
{
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

std::string mimeType(const QString& name)
{
    if (name.endsWith(QLatin1String(".mp4")))
        return "video/mp4";
    if (name.endsWith(QLatin1String(".png")))
        return "image/png";
    return "application/octet-stream";
}

// "bytes=N-", "bytes=N-M" or "bytes=-S"; false for anything else (then the whole file goes).
bool parseRange(const std::string& header, qint64 size, qint64* first, qint64* last, bool* satisfiable)
{
    static const QRegularExpression rule(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const QRegularExpressionMatch m = rule.match(QString::fromStdString(header).trimmed());
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return false;
    if (m.captured(1).isEmpty()) { // the last S bytes
        const qint64 suffix = m.captured(2).toLongLong();
        *first = qMax<qint64>(0, size - suffix);
        *last = size - 1;
        *satisfiable = suffix > 0 && size > 0;
        return true;
    }
    *first = m.captured(1).toLongLong();
    *last = m.captured(2).isEmpty() ? size - 1 : qMin(m.captured(2).toLongLong(), size - 1);
    *satisfiable = *first < size && *first <= *last;
    return true;
}

} // namespace

FileSender::FileSender(Interrupter& interrupter)
    : m_interrupter(interrupter)
{
}

bool FileSender::send(const httplib::Request& req, httplib::Response& res, const QString& root,
                      const QString& name, const Fault& fault)
{
    // A plain file name inside root, nothing else: no folders, no "..", no hidden files.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    const QFileInfo info(QDir(root).filePath(name));
    if (!plainName.match(name).hasMatch() || name.contains(QLatin1String("..")) || !info.isFile()
        || info.canonicalPath() != QFileInfo(root).canonicalFilePath())
        return false;
    // The file is read in pieces as the reply goes out, never as a whole.
    auto file = std::make_shared<QFile>(info.filePath());
    if (!file->open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file->size();

    QDateTime modified = info.lastModified();
    // Size, modification time to the nanosecond and inode: two versions of a file, or two files,
    // written within one second and of one size still differ.
    struct stat status = {};
    if (::fstat(file->handle(), &status) != 0)
        return false;
    const qint64 modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    QString etag = QStringLiteral("\"%1-%2-%3\"")
                       .arg(size, 0, 16)
                       .arg(modifiedNs, 0, 16)
                       .arg(qulonglong(status.st_ino), 0, 16);
    // ContentChanged: the first bytes are inverted as they are sent.
    const qint64 changedBytes = fault.kind == Fault::ContentChanged ? qMin<qint64>(4096, size) : 0;
    if (changedBytes > 0) {
        modified = modified.addSecs(3600);
        etag.insert(etag.size() - 1, QStringLiteral("-changed"));
    }
    const QString lastModified = httpDate(modified);

    // We answer ranges ourselves; the library must not cut the body a second time.
    const std::string rangeHeader = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();

    qint64 first = 0, last = size - 1;
    bool satisfiable = true;
    bool ranged = !rangeHeader.empty() && fault.kind != Fault::IgnoreRange
                  && parseRange(rangeHeader, size, &first, &last, &satisfiable);
    if (ranged && req.has_header("If-Range")) {
        const QString ifRange = QString::fromStdString(req.get_header_value("If-Range"));
        ranged = ifRange == etag || ifRange == lastModified;
    }
    if (!ranged) {
        first = 0;
        last = size - 1;
    }

    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", etag.toStdString());
    res.set_header("Last-Modified", lastModified.toStdString());
    if ((ranged && !satisfiable) || fault.kind == Fault::RangeNotSatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", QStringLiteral("bytes */%1").arg(size).toStdString());
        res.set_content("", "text/plain");
        return true;
    }
    res.status = ranged ? 206 : 200;
    if (ranged) {
        const qint64 shift = fault.kind == Fault::WrongContentRange ? 100 : 0;
        res.set_header("Content-Range",
                       QStringLiteral("bytes %1-%2/%3").arg(first + shift).arg(last + shift).arg(size).toStdString());
    }

    const qint64 length = last - first + 1;
    const qint64 cutAfter = fault.kind != Fault::CutShort ? length
                            : fault.cutAfter < 0          ? length / 2
                                                          : qMin(fault.cutAfter, length);
    const qint64 chunk = fault.kind == Fault::Throttle ? qMax<qint64>(1, fault.bytesPerSecond / 10) : 256 * 1024;
    Interrupter* interrupter = &m_interrupter;
    const bool throttle = fault.kind == Fault::Throttle;
    auto buffer = std::make_shared<QByteArray>();
    res.set_content_provider(
        size_t(length), mimeType(name),
        [file, buffer, first, cutAfter, chunk, changedBytes, throttle,
         interrupter](size_t offset, size_t avail, httplib::DataSink& sink) {
            if (qint64(offset) >= cutAfter)
                return false; // closes the connection short of the announced length
            const qint64 n = std::min({qint64(avail), chunk, cutAfter - qint64(offset)});
            if (throttle && offset > 0 && !interrupter->sleep(100))
                return false;
            const qint64 at = first + qint64(offset);
            buffer->resize(int(n));
            if (!file->seek(at) || file->read(buffer->data(), n) != n)
                return false; // the file changed under us: end the reply short
            for (qint64 i = at; i < changedBytes && i < at + n; ++i)
                (*buffer)[int(i - at)] = char(~buffer->at(int(i - at)));
            return sink.write(buffer->constData(), size_t(n));
        });
    return true;
}

} // namespace demo
