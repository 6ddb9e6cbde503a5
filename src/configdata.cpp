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
    const QString name = record.value(KEY_FILE_NAME).toString();
    if (name.isEmpty())
        return;
    ensureLoaded();
    const int index = indexOfFile(m_records, name);
    if (index >= 0)
        m_records.replace(index, record);
    else
        m_records.append(record);
    writeFile();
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
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG_DEBUG << "cannot write" << m_path << file.errorString();
        return false;
    }
    const QJsonObject root{ { KEY_CONFIG_DATA, m_records } };
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        LOG_DEBUG << "cannot write" << m_path << file.errorString();
        return false;
    }
    return true;
}
