/*
 * Makes download file names and checks them against the disk. A title is cleaned by safeTitle,
 * then turned into paths of the form dir/title[(n)].mp4, with the partial suffix added while the
 * download is incomplete. Each name is probed through DownloadFile, which never follows a link, so
 * a link at a name counts as taken. titleOf and finalName reverse the naming, which findFinished,
 * freeFinalName and partialsFinishedAs need in order to rebuild a title's numbered names.
 */
#include "downloadnames.h"

#include "downloadfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kExtension = QStringLiteral(".mp4");
// Characters that some common file systems (FAT, exFAT, NTFS) refuse in a name.
const QString kRefusedElsewhere = QStringLiteral("<>:\"|?*");

QString numbered(const QString& dir, const QString& title, int n)
{
    // n 0 gives no counter: dir "/d", title "t" and n 2 give "/d/t(2).mp4", while n 0 gives
    // "/d/t.mp4".
    const QString counter = n > 0 ? QStringLiteral("(%1)").arg(n) : QString();
    return dir + QLatin1Char('/') + title + counter + kExtension;
}

} // namespace

QString DownloadNames::partialSuffix()
{
    return QStringLiteral(".kestrune");
}

QString DownloadNames::safeTitle(const QString& title)
{
    QString safe;
    safe.reserve(title.size());
    for (const QChar c : title) {
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                             || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        safe += (separator || control || kRefusedElsewhere.contains(c)) ? QLatin1Char('_') : c;
    }
    // One replace pass leaves longer runs only shortened ("a....b" becomes "a..b"), so it repeats
    // until no ".." is left ("a.b").
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("."));
    int lead = 0;
    // Runs after the dot collapsing, so " ..x" first becomes " .x" and then loses both leading
    // characters, giving "x".
    while (lead < safe.size() && (safe.at(lead) == QLatin1Char('.') || safe.at(lead).isSpace()))
        ++lead;
    safe.remove(0, lead);
    // A title of only dots and blanks, such as "...", ends empty here and becomes "_".
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QString DownloadNames::choosePartialName(const QString& dir, const QString& title,
                                         const std::function<bool(const QString&)>& reusable)
{
    const QString safe = safeTitle(title);
    // A number is skipped when its partial exists but is not reused, or when its partial is free
    // but its final name is taken.
    for (int n = 0;; ++n) {
        const QString finalPath = numbered(dir, safe, n);
        const QString partial = finalPath + partialSuffix();
        // A link at either name takes it as any file does: nothing is written through it.
        const bool partialExists = DownloadFile::isTaken(partial);
        // reusable is asked only about a plain file, so a link or folder at the partial name is
        // never handed back for reuse.
        if (partialExists && reusable && DownloadFile::isPlainFile(partial) && reusable(partial))
            return partial;
        if (!partialExists && !DownloadFile::isTaken(finalPath))
            return partial;
    }
}

QString DownloadNames::findFinished(const QString& partialName, qint64 total,
                                    const std::function<bool(const QString&)>& taken)
{
    const QString wanted = finalName(partialName);
    const QFileInfo info(wanted);
    const QString dir = info.absolutePath();
    const QString title = titleOf(wanted);
    for (int n = 0;; ++n) {
        const QString candidate = n == 0 ? wanted : numbered(dir, title, n);
        // The search stops at the first name nothing has: numbered names past it are not looked
        // at.
        if (!DownloadFile::isTaken(candidate))
            return QString();
        if (DownloadFile::isPlainFile(candidate) && (total <= 0 || QFileInfo(candidate).size() == total)
            && !(taken && taken(candidate)))
            return candidate;
    }
}

QString DownloadNames::finalName(const QString& partialName)
{
    QString name = partialName;
    // Removes every occurrence of the suffix, not only a trailing one.
    name.remove(partialSuffix());
    return name;
}

QString DownloadNames::freeFinalName(const QString& partialName)
{
    const QString wanted = finalName(partialName);
    if (!DownloadFile::isTaken(wanted))
        return wanted;
    const QFileInfo info(wanted);
    const QString dir = info.absolutePath();
    const QString title = titleOf(wanted);
    // Starts at 1 because the name without a counter was already found taken.
    for (int n = 1;; ++n) {
        const QString candidate = numbered(dir, title, n);
        if (!DownloadFile::isTaken(candidate))
            return candidate;
    }
}

QStringList DownloadNames::partialsFinishedAs(const QString& finalPath)
{
    // A partial t(k).mp4 + suffix ends as t(k).mp4, or as t(k)(n).mp4 when that was taken.
    const QString dir = QFileInfo(finalPath).absolutePath();
    const QString title = titleOf(finalPath);
    QStringList partials{ numbered(dir, title, 0) + partialSuffix() };
    static const QRegularExpression counter(QStringLiteral("\\(\\d+\\)$"));
    const QRegularExpressionMatch m = counter.match(title);
    // capturedStart() > 0 keeps a title that is only "(3)" from losing everything. For
    // "/d/t(2).mp4" the partials are "/d/t(2).mp4" and "/d/t.mp4", each with the suffix.
    if (m.hasMatch() && m.capturedStart() > 0)
        partials << numbered(dir, title.left(m.capturedStart()), 0) + partialSuffix();
    return partials;
}

QString DownloadNames::titleOf(const QString& fileName)
{
    QString title = QFileInfo(finalName(fileName)).fileName();
    if (title.endsWith(kExtension))
        title.chop(kExtension.size());
    return title;
}

bool DownloadNames::isInside(const QString& dir, const QString& path)
{
    if (dir.isEmpty() || path.isEmpty())
        return false;
    // The resolved path, or the absolute one when it does not exist (resolved once: it asks the disk).
    const auto resolved = [](const QFileInfo& info) {
        // canonicalFilePath() is empty for a path that does not exist, so the absolute path is
        // used instead.
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    };
    const QFileInfo file(path);
    const QString folderPath = resolved(QFileInfo(dir));
    const QString parentPath = resolved(QFileInfo(file.absolutePath()));
    const QString name = file.fileName();
    // With dir "/d", path "/d/sub/x" has parent "/d/sub" and is refused. A link named directly
    // inside dir is refused as well.
    return parentPath == folderPath && !name.isEmpty() && name != QLatin1String(".")
           && name != QLatin1String("..") && !(file.isSymLink());
}

bool DownloadNames::isDownloadable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A URL with no host, such as a file URL, is refused even when its scheme matches.
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
