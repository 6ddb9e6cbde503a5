#include "pushpresetfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("orvanto-push-");
// The encoder reads a preset file through a buffer of 1000 bytes: a line of 999 bytes with its
// line break and the end of the string fill it.
constexpr int kLongestLine = 998;

// The file's lines, "key=value\n"; empty when a value holds a line break or is too long.
QByteArray presetText(const QString& app, const QString& playpath, QString* error)
{
    QByteArray text;
    for (const auto& [key, value] : {std::pair{"rtmp_app", app}, std::pair{"rtmp_playpath", playpath}}) {
        if (value.isEmpty())
            continue;
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
            *error = QStringLiteral("a line break in the push address");
            return QByteArray();
        }
        const QByteArray line = QByteArray(key) + '=' + value.toUtf8();
        if (line.size() > kLongestLine) {
            *error = QStringLiteral("a line of %1 bytes in the push file").arg(line.size());
            return QByteArray();
        }
        text += line + '\n';
    }
    return text;
}

bool processRuns(qint64 pid)
{
    // EPERM: the process exists, under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

PushPresetFile::PushPresetFile() = default;

PushPresetFile::~PushPresetFile() = default;

bool PushPresetFile::carries(const QString& app, const QString& playpath, QString* why)
{
    return !presetText(app, playpath, why).isEmpty() || (app.isEmpty() && playpath.isEmpty());
}

bool PushPresetFile::write(const QString& app, const QString& playpath, QString* error)
{
    remove();
    const QByteArray text = presetText(app, playpath, error);
    if (text.isEmpty() && !(app.isEmpty() && playpath.isEmpty()))
        return false;
    // QTemporaryFile creates it readable and writable by the user only.
    auto file = std::make_unique<QTemporaryFile>(
        QDir::tempPath() + QLatin1Char('/') + kPrefix + QString::number(QCoreApplication::applicationPid())
        + QStringLiteral("-XXXXXX"));
    if (!file->open() || file->write(text) != text.size() || !file->flush()) {
        *error = file->errorString();
        return false;
    }
    m_file = std::move(file);
    return true;
}

QString PushPresetFile::fileName() const
{
    return m_file ? m_file->fileName() : QString();
}

void PushPresetFile::remove()
{
    m_file.reset();
}

qint64 PushPresetFile::ownerPid(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^orvanto-push-([1-9][0-9]{0,6})-[^-/]+$"));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(fileName).fileName());
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

void PushPresetFile::removeStale()
{
    const QDir temp(QDir::tempPath());
    const qint64 own = QCoreApplication::applicationPid();
    for (const QFileInfo& info : temp.entryInfoList({kPrefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        const qint64 pid = ownerPid(info.fileName());
        if (pid > 0 && pid != own && info.ownerId() == ::geteuid() && !processRuns(pid))
            QFile::remove(info.filePath());
    }
}
