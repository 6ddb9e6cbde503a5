#pragma once
// The download-record store: one JSON object {"ConfigData": [records]} in the file
// "<local app data>/<APP_TITLE>config.json". Every change is written at once (atomically),
// and once more when the application quits. A write that does not reach the disk whole (a
// full disk) keeps the previous file, is logged and reported once (until a write succeeds).
//
// Several clients may share the file: every write takes the lock file beside it, reads the
// file again and applies this store's own changes (those not yet on disk) to what it finds,
// so a record another client wrote stays.

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ConfigData : public QObject
{
    Q_OBJECT
public:
    static ConfigData* getInstance();

    explicit ConfigData(QObject* parent = nullptr);
    ~ConfigData() override;

    // Makes the data folder, removes the temporary copies that an interrupted write left and
    // reads the records; a missing file gives none, a file that cannot be read whole the
    // records that can (see unreadableCopy()).
    void loadConfig();
    QJsonArray getConfigData() const;
    // Adds a record, or replaces at its place the record of the same file (the partial
    // download suffix ignored). A record without "FileName" is ignored.
    void addConfigData(QJsonObject record);
    // addConfigData() of each record, in one write.
    void addConfigData(const QList<QJsonObject>& records);
    // Replaces the record of fileName (the partial download suffix ignored) by record, at
    // its place, in one write; adds record when fileName has none.
    void replaceConfigData(const QString& fileName, QJsonObject record);
    // The stored record of that file (the partial download suffix ignored), or an empty one.
    QJsonObject record(const QString& fileName) const;
    // Removes the first record of that file (the partial download suffix ignored).
    void removeConfigData(QString fileName);
    // Reads the file again and then calls done in context's thread (not at all once context is
    // gone): the records here are then those on disk, another client's included, with this
    // store's changes applied. Called before acting on a record that another client may have
    // changed. done runs later, never within this call.
    void refresh(QObject* context, std::function<void()> done);
    // Writes the records and ends this store; the next getInstance() makes a new one.
    void saveConfig();

    // The record file's full path (empty before loadConfig()).
    QString filePath() const { return m_path; }
    // Where the last loadConfig() kept a record file it could not read whole (unreadable,
    // malformed, or holding bad records), under a name of its own for each one, never reused;
    // empty when the file was read whole or there was none.
    QString unreadableCopy() const { return m_unreadableCopy; }

signals:
    // A write failed, the first time since the last that succeeded (of any store): the records
    // on disk are the earlier ones.
    void writeFailed(QString path, QString reason);

private:
    // One change this store made, kept until it is on disk.
    struct Change
    {
        QString fileName; // the record replaced or removed (empty: the record's own name)
        QJsonObject record; // empty: remove fileName
    };
    enum class FileState { Missing, Whole, Damaged };

    void change(const QList<Change>& changes);
    bool writeFile();
    // Reads the record file into records; the records it holds that can be used when it is
    // Damaged (error says why).
    FileState readFile(QJsonArray* records, QString* error);
    // Moves a damaged record file out of the way of the next write; where it went, or empty.
    QString keepAside(const QString& why);
    void removeStaleCopies();
    void setRecords(const QJsonArray& records);
    static void apply(QJsonArray& records, const Change& change);
    void reportFailure(const QString& reason);
    void ensureLoaded();

    QString m_path;
    QJsonDocument m_document;
    QJsonArray m_records;
    QHash<QString, int> m_index; // first record of each file name, the partial suffix removed
    QList<Change> m_pending; // not on disk yet
    QString m_unreadableCopy;

    static ConfigData* s_instance;
    static bool s_failureReported; // until a write succeeds again
};
