#pragma once
// The process-wide settings store: the server base URL and the broadcast's output scale,
// kept in the product registry key.

#include <QString>

class SettingData
{
public:
    static SettingData& getInstance();

    void loadSetting();

    QString getHttpServer() const;
    int getScaleScreenSize() const;

    // Stored and used without trailing slashes (and surrounding blanks).
    void setHttpServer(const QString& server);
    void setScaleScreenSize(int scale);

private:
    SettingData() = default;
    SettingData(const SettingData&) = delete;
    SettingData& operator=(const SettingData&) = delete;

    int m_scaleScreenSize = 0;
    QString m_httpServer;
};
