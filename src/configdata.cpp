#include "configdata.h"

#include "constants.h"
#include "logprefix.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// The download manager names a file with this suffix until the download is complete.
const QString kPartialSuffix = QStringLiteral(".kestrune");

QString withoutPartialSuffix(QString name)
{
    if (name.endsWith(kPartialSuffix))
        name.chop(kPartialSuffix.size());
    return name;
}

int indexOfFile(const QJsonArray& records, const QString& fileName)
{
    const QString wanted = withoutPartialSuffix(fileName);
    for (int i = 0; i < records.size(); ++i) {
        if (withoutPartialSuffix(records.at(i).toObject().value(KEY_FILE_NAME).toString()) == wanted)
            return i;
    }
    return -1;
}

} // namespace

ConfigData* ConfigData::s_instance = nullptr;
bool ConfigData::s_failureReported = false;

ConfigData* ConfigData::getInstance()
{
    if (!s_instance)
        s_instance = new ConfigData(nullptr);
    return s_instance;
}

ConfigData::ConfigData(QObject* parent)
    : QObject(parent)
{
    // Every other way out of the application still keeps the records.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_path.isEmpty())
                writeFile();
        });
    }
}

ConfigData::~ConfigData()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void ConfigData::loadConfig()
{
    const QString base = platform::localAppDataDir();
    if (base.isEmpty()) {
        LOG_DEBUG << "no local application data folder: download records are not kept";
        return;
    }
    const QString dataDir = base + QLatin1Char('/') + APP_TITLE;
    if (!QDir().mkpath(dataDir))
        LOG_DEBUG << "cannot create" << dataDir;
    m_path = dataDir + QStringLiteral("config.json");

    m_unreadableCopy.clear();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_DEBUG << "cannot read" << m_path << file.errorString();
        m_records = QJsonArray();
        return;
    }
    QJsonParseError error;
    m_document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    const QJsonValue records = m_document.object().value(KEY_CONFIG_DATA);
    m_records = records.toArray();
    if (error.error != QJsonParseError::NoError || !records.isArray()) {
        // Keep the unreadable file aside before the next write replaces it, under a name of
        // its own: an earlier copy is never overwritten.
        const QString stem = m_path + QStringLiteral(".bad-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = stem;
        for (int n = 2; QFile::exists(aside); ++n)
            aside = stem + QLatin1Char('-') + QString::number(n);
        if (QFile::copy(m_path, aside)) {
            m_unreadableCopy = aside;
            LOG_DEBUG << "malformed download records, kept as" << aside << error.errorString();
        } else {
            LOG_DEBUG << "malformed download records could not be kept aside" << aside;
        }
    }
}

QJsonArray ConfigData::getConfigData() const
{
    return m_records;
}

void ConfigData::addConfigData(QJsonObject record)
{
    replaceConfigData(record.value(KEY_FILE_NAME).toString(), record);
}

void ConfigData::replaceConfigData(const QString& fileName, QJsonObject record)
{
    const QString name = record.value(KEY_FILE_NAME).toString();
    if (name.isEmpty())
        return;
    ensureLoaded();
    int index = fileName.isEmpty() ? -1 : indexOfFile(m_records, fileName);
    if (index < 0)
        index = indexOfFile(m_records, name);
    if (index >= 0) {
        m_records.replace(index, record);
        // One record per file: another one of the new name would be a second row.
        const QString wanted = withoutPartialSuffix(name);
        for (int other = m_records.size() - 1; other >= 0; --other) {
            if (other != index
                && withoutPartialSuffix(m_records.at(other).toObject().value(KEY_FILE_NAME).toString()) == wanted) {
                m_records.removeAt(other);
                if (other < index)
                    --index;
            }
        }
    } else {
        m_records.append(record);
    }
    writeFile();
}

QJsonObject ConfigData::record(const QString& fileName) const
{
    const int index = indexOfFile(m_records, fileName);
    return index >= 0 ? m_records.at(index).toObject() : QJsonObject();
}

void ConfigData::removeConfigData(QString fileName)
{
    ensureLoaded();
    const int index = indexOfFile(m_records, fileName);
    if (index < 0)
        return;
    m_records.removeAt(index);
    writeFile();
}

void ConfigData::saveConfig()
{
    ensureLoaded();
    writeFile();
    if (s_instance == this)
        s_instance = nullptr;
    deleteLater();
}

void ConfigData::ensureLoaded()
{
    // A store that was never loaded would overwrite the file with its own records only.
    if (m_path.isEmpty())
        loadConfig();
}

bool ConfigData::writeFile()
{
    if (m_path.isEmpty())
        return false;
    // The file is UTF-8, the local 8-bit encoding of the Linux desktop, whatever the locale
    // of this process, so that no file name is lost on the way.
    // The text goes to a new file that replaces the old one only once all of it is on disk:
    // commit() alone is not trusted with that (it has reported success on a full disk and
    // left an empty file), so each step is checked and the size read back first.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        reportFailure(file.errorString());
        return false;
    }
    const QJsonObject root{ { KEY_CONFIG_DATA, m_records } };
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    const bool written = file.write(text) == text.size() && file.flush() && file.size() == text.size()
                         && file.error() == QFileDevice::NoError;
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        reportFailure(reason);
        return false;
    }
    if (!file.commit()) {
        reportFailure(file.errorString());
        return false;
    }
    s_failureReported = false; // a later failure is told again
    return true;
}

void ConfigData::reportFailure(const QString& reason)
{
    LOG_DEBUG << "cannot write" << m_path << reason << "- the previous records are kept";
    if (s_failureReported)
        return;
    s_failureReported = true;
    emit writeFailed(m_path, reason);
}
