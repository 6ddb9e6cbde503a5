#pragma once
// The download-record store: one JSON object {"ConfigData": [records]} in the file
// "<local app data>/<APP_TITLE>config.json". Every change is written at once (atomically),
// and once more when the application quits.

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
    // Removes the first record of that file (the partial download suffix ignored).
    void removeConfigData(QString fileName);
    // Writes the records and ends this store; the next getInstance() makes a new one.
    void saveConfig();

    // The record file's full path (empty before loadConfig()).
    QString filePath() const { return m_path; }
    // Where the last loadConfig() kept an unreadable record file (a name of its own for each
    // one, never reused); empty when the file was read or there was none.
    QString unreadableCopy() const { return m_unreadableCopy; }

private:
    bool writeFile();
    void ensureLoaded();

    QString m_path;
    QJsonDocument m_document;
    QJsonArray m_records;
    QString m_unreadableCopy;

    static ConfigData* s_instance;
};
