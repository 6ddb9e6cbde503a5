/*
 * Loads a subtitle file into the video filter: setFile turns a path into a UTF-8 copy and a
 * subtitles graph, findAndSetFile picks a file beside the played medium, and onPlayerStart clears
 * the old graph and, with auto-load on, searches again. m_u8Files remembers the copy made for each
 * source path so a reload reuses it. The status of the configured graph becomes loaded or
 * loadError.
 */
#include "avfiltersubtitle.h"

#include <QtAV/AVPlayer.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

AVFilterSubtitle::AVFilterSubtitle(QtAV::AVPlayer* player, QObject* parent)
    : LibAVFilterVideo(parent)
    , m_player(player)
    , m_cacheDir(QDir::temp().filePath(QStringLiteral("orvanto-subtitles-XXXXXX")))
{
    connect(this, SIGNAL(statusChanged()), this, SLOT(onStatusChanged()));
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_cacheDir.remove(); });
    if (m_player)
        m_player->installFilter(this);
}

AVFilterSubtitle::~AVFilterSubtitle()
{
    if (m_player)
        m_player->uninstallFilter(this);
}

bool AVFilterSubtitle::autoLoad() const
{
    return m_auto;
}

QString AVFilterSubtitle::file() const
{
    return m_file;
}

void AVFilterSubtitle::setAutoLoad(bool value)
{
    if (m_auto == value)
        return;
    m_auto = value;
    emit autoLoadChanged(value);
    if (m_player && m_auto)
        connect(m_player, SIGNAL(started()), this, SLOT(onPlayerStart()));
}

void AVFilterSubtitle::onPlayerStart()
{
    setOptions(QString());
    if (m_auto && m_player)
        findAndSetFile(m_player->file());
}

void AVFilterSubtitle::findAndSetFile(const QString& path)
{
    const QFileInfo fi(path);
    const QDir dir = fi.dir();
    const QString base = fi.completeBaseName();
    // Example: for "/v/movie.mp4" the base is "movie", so "movie.ass" and "movie.en.srt" are tried
    // and "other.srt" is dropped by the prefix check below; the first file that setFile accepts
    // wins, in no set order.
    QStringList candidates = dir.entryList({base + QStringLiteral("*.ass"), base + QStringLiteral("*.ssa")},
                                           QDir::Files, QDir::Unsorted);
    candidates += dir.entryList({QStringLiteral("*.srt")}, QDir::Files, QDir::Unsorted);
    for (const QString& name : qAsConst(candidates)) {
        if (!name.startsWith(base))
            continue;
        if (setFile(dir.absoluteFilePath(name)))
            break;
    }
}

// Three results: a null string when the source cannot be read, an empty non-null string when the
// copy cannot be written, else the copy's path; setFile tells them apart.
QString AVFilterSubtitle::makeUtf8Copy(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("open '%s' error: %s", path.toUtf8().constData(), in.errorString().toUtf8().constData());
        return QString();
    }
    QTextStream stream(&in);
    stream.setAutoDetectUnicode(true);
    const QString text = stream.readAll();

    // One copy per source file, in this user's private folder; the name holds no character
    // of the source's name.
    const QByteArray key = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha1).toHex().left(16);
    // Only lowercase letters and digits stay: "Movie.A_SS" gives ".ass".
    QString suffix = QFileInfo(path).suffix().toLower();
    suffix.remove(QRegExp(QStringLiteral("[^a-z0-9]")));
    const QString copyPath = m_cacheDir.isValid()
        ? m_cacheDir.filePath(QString::fromLatin1(key) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix))
        : QString();
    QFile out(copyPath);
    if (copyPath.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("open cache file '%s' error, originanl subtitle file will be used", path.toUtf8().constData());
        return QStringLiteral("");
    }
    out.write(text.toUtf8());
    out.close();
    return copyPath;
}

bool AVFilterSubtitle::setFile(const QString& path)
{
    setOptions(QString());
    // The signal goes out before m_file changes, so a handler that calls file() still gets the old
    // path.
    if (path != m_file)
        emit fileChanged(path);
    m_file = path;
    QString copy = m_u8Files.value(path);
    // A copy removed from disk since it was made is built again.
    if (!copy.isEmpty() && !QFile::exists(copy))
        copy.clear();
    if (copy.isEmpty()) {
        copy = makeUtf8Copy(path);
        if (copy.isNull())
            return false;
        m_u8Files[path] = copy;
    }
    // An empty copy means the write failed; the graph then reads the source file itself.
    setOptions(graphFor(copy.isEmpty() ? path : copy));
    qDebug("subtitle loaded: %s", path.toUtf8().constData());
    return true;
}

QString AVFilterSubtitle::graphFor(const QString& path)
{
    // Filter option level: a backslash makes the next character literal.
    QString option;
    // Example: C:\a'b.ass becomes C\:\\a\'b.ass here and subtitles='C\:\\a\'\''b.ass' after the
    // quote step.
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char(':') || c == QLatin1Char('='))
            option += QLatin1Char('\\');
        option += c;
    }
    // Graph level: everything inside single quotes is literal; a quote itself is closed,
    // escaped and reopened.
    option.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("subtitles='%1'").arg(option);
}

void AVFilterSubtitle::onStatusChanged()
{
    // A failure with empty options, as after the clearing in setFile and onPlayerStart, raises no
    // loadError.
    if (status() == ConfigureOk)
        emit loaded();
    else if (status() == ConfigureFailed && !options().isEmpty())
        emit loadError();
}
