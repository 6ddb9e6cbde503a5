#include "settingdata.h"

#include "constants.h"
#include "platform/registry.h"

namespace {
const QString kHttpServer = QStringLiteral("HttpServer");
const QString kScaleScreenSize = QStringLiteral("scaleScreenSize");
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
    const int scale = reg.value(kScaleScreenSize).toInt(&ok);
    m_scaleScreenSize = ok ? scale : 0;
    m_httpServer = reg.value(kHttpServer).toString();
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

void SettingData::setHttpServer(const QString& server)
{
    QSettings reg = platform::registry(REG_PATH);
    reg.setValue(kHttpServer, server);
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
