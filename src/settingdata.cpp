/*
 * Keeps the process-wide server address and output scale in memory, backed by
 * platform::registry(REG_PATH). loadSetting() fills both from the store; until it runs, the
 * getters return 0 and an empty string. Each setter writes the value to the store, syncs it, and
 * only then updates the copy in memory.
 */
#include "settingdata.h"

#include "constants.h"
#include "platform/registry.h"

namespace {
const QString kHttpServer = QStringLiteral("HttpServer");
const QString kScaleScreenSize = QStringLiteral("scaleScreenSize");

// Paths are appended to the base with their own leading slash: "http://host/" would give
// "http://host//user/main/login".
QString withoutTrailingSlashes(QString server)
{
    server = server.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}
}

SettingData& SettingData::getInstance()
{
    static SettingData instance;
    return instance;
}

void SettingData::loadSetting()
{
    const QSettings reg = platform::registry(REG_PATH);
    bool ok = false;
    // If the value is missing or not a number, ok stays false and the scale falls back to 0.
    const int scale = reg.value(kScaleScreenSize).toInt(&ok);
    m_scaleScreenSize = ok ? scale : 0;
    m_httpServer = withoutTrailingSlashes(reg.value(kHttpServer).toString());
    // An address that holds only slashes or blanks, such as "/", ends up empty and takes the
    // default.
    if (m_httpServer.isEmpty())
        m_httpServer = DEFAULT_HTTP_SERVER;
}

QString SettingData::getHttpServer() const
{
    return m_httpServer;
}

int SettingData::getScaleScreenSize() const
{
    return m_scaleScreenSize;
}

void SettingData::setHttpServer(const QString& typed)
{
    const QString server = withoutTrailingSlashes(typed);
    QSettings reg = platform::registry(REG_PATH);
    reg.setValue(kHttpServer, server);
    // Writes the value to the store now, not at some later point chosen by QSettings.
    reg.sync();
    m_httpServer = server;
}

void SettingData::setScaleScreenSize(int scale)
{
    QSettings reg = platform::registry(REG_PATH);
    reg.setValue(kScaleScreenSize, scale);
    reg.sync();
    m_scaleScreenSize = scale;
}
