#pragma once
// The download-record store: one JSON object {"ConfigData": [records]} in the file
// "<local app data>/<APP_TITLE>config.json". Every change is written at once (atomically),
// and once more when the application quits. A write that does not reach the disk whole (a
// full disk) keeps the previous file, is logged and reported once (until a write succeeds).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

class ConfigData : public QObject
{
    Q_OBJECT
public:
    static ConfigData* getInstance();

    explicit ConfigData(QObject* parent = nullptr);
    ~ConfigData() override;

    // Makes the data folder and reads the records; a missing or malformed file gives none.
    void loadConfig();
    QJsonArray getConfigData() const;
    // Adds a record, or replaces at its place the record of the same file (the partial
    // download suffix ignored). A record without "FileName" is ignored.
    void addConfigData(QJsonObject record);
    // Replaces the record of fileName (the partial download suffix ignored) by record, at
    // its place, in one write; adds record when fileName has none.
    void replaceConfigData(const QString& fileName, QJsonObject record);
    // The stored record of that file (the partial download suffix ignored), or an empty one.
    QJsonObject record(const QString& fileName) const;
    // Removes the first record of that file (the partial download suffix ignored).
    void removeConfigData(QString fileName);
    // Writes the records and ends this store; the next getInstance() makes a new one.
    void saveConfig();

    // The record file's full path (empty before loadConfig()).
    QString filePath() const { return m_path; }
    // Where the last loadConfig() kept an unreadable record file (a name of its own for each
    // one, never reused); empty when the file was read or there was none.
    QString unreadableCopy() const { return m_unreadableCopy; }

signals:
    // A write failed, the first time since the last that succeeded (of any store): the records
    // on disk are the earlier ones.
    void writeFailed(QString path, QString reason);

private:
    bool writeFile();
    void reportFailure(const QString& reason);
    void ensureLoaded();

    QString m_path;
    QJsonDocument m_document;
    QJsonArray m_records;
    QString m_unreadableCopy;

    static ConfigData* s_instance;
    static bool s_failureReported; // until a write succeeds again
};
