#pragma once
// What the API's parts share: the addresses replies point at and the listener that learns
// every secret handed out. Guarded by the PlatformApi's lock like the rest of its state.

#include <QString>
#include <functional>

namespace demo {

class ApiContext {
public:
    using SecretListener = std::function<void(const QString& secret)>;

    // Base of pictures, videos and packages (this server) and of the RTMP addresses.
    QString baseUrl, rtmpBase;
    SecretListener secretListener;

    QString mediaUrl(const QString& name) const { return baseUrl + QStringLiteral("/media/") + name; }

    QString rtmp(const QString& stream, const QString& key = QString()) const
    {
        // The relay takes the stream name before '?'; the key travels as an argument.
        return rtmpBase + QLatin1Char('/') + stream + (key.isEmpty() ? QString() : QStringLiteral("?key=") + key);
    }

    void announce(const QString& secret) const
    {
        if (secretListener)
            secretListener(secret);
    }
};

} // namespace demo
