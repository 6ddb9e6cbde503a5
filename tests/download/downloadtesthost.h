#pragma once
// Shared by the download suites: files served by the in-process demo platform, the download
// folder and the download-record store, each left empty between tests.

#include "configdata.h"
#include "constants.h"
#include "platform/paths.h"
#include "demoplatformfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

class DownloadTestHost {
public:
    ~DownloadTestHost()
    {
        for (const QString& path : qAsConst(m_served))
            QFile::remove(path);
    }

    bool start() { return m_demo.start(); }
    DemoPlatformFixture& demo() { return m_demo; }

    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    // Serves bytes under a name of this process; returns the file's URL.
    QString serve(const QString& tag, const QByteArray& bytes)
    {
        const QString path = servedPath(tag);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        m_served << path;
        return urlOf(tag);
    }

    // Serves bytes at bytesPerSecond, until the faults are cleared.
    QString serveThrottled(const QString& tag, const QByteArray& bytes, qint64 bytesPerSecond = 100 * 1024)
    {
        const QString url = serve(tag, bytes);
        demo::Fault slow;
        slow.kind = demo::Fault::Throttle;
        slow.bytesPerSecond = bytesPerSecond;
        m_demo.server().setFault(pathOf(tag), slow);
        return url;
    }

    // A sparse file of size bytes whose last tail.size() bytes are tail.
    QString serveSparse(const QString& tag, qint64 size, const QByteArray& tail)
    {
        const QString path = servedPath(tag);
        if (!writeSparse(path, size, tail))
            return QString();
        m_served << path;
        return urlOf(tag);
    }

    static bool writeSparse(const QString& path, qint64 size, const QByteArray& tail)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size - tail.size()))
            return false;
        return file.seek(size - tail.size()) && file.write(tail) == tail.size();
    }

    QString servedPath(const QString& tag)
    {
        return m_demo.server().mediaDir() + QLatin1Char('/') + nameOf(tag);
    }
    QString pathOf(const QString& tag) const { return QLatin1String("/media/") + nameOf(tag); }
    QString urlOf(const QString& tag) const { return m_demo.baseUrl() + pathOf(tag); }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The download folder emptied, the store without records, the server without faults.
    void reset()
    {
        m_demo.reset();
        QDir dir(DOWNLOAD_DIR);
        dir.removeRecursively();
        QDir().mkpath(DOWNLOAD_DIR);
        ConfigData* store = ConfigData::getInstance();
        const QJsonArray records = store->getConfigData();
        for (const QJsonValue& record : records)
            store->removeConfigData(record.toObject().value(KEY_FILE_NAME).toString());
    }

    static QJsonArray records() { return ConfigData::getInstance()->getConfigData(); }

private:
    static QString nameOf(const QString& tag)
    {
        QString plain = tag;
        plain.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-"));
        return QStringLiteral("dl%1-%2.mp4").arg(QCoreApplication::applicationPid()).arg(plain);
    }

    DemoPlatformFixture m_demo;
    QStringList m_served;
};
