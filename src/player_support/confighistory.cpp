/*
 * Runs the playback history through the process's default Qt SQL connection, which open sets up as
 * SQLite and the other calls then reuse without opening anything. Rows are written, deleted or
 * read one statement at a time, and failures only log a warning.
 */
#include "confighistory.h"

#include <QSqlDatabase>
#include <QSqlQuery>

void ConfigHistory::open(const QString& databaseFile)
{
    // The default connection, shared by the other calls here, which only find the table if this
    // has run first.
    QSqlDatabase db = QSqlDatabase::database();
    // A connection that is already open is kept as is, so a later call with a different file
    // changes nothing.
    if (db.isOpen())
        return;
    // Adds the SQLite driver only when no default connection exists yet.
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(databaseFile);
    // A failed open is only logged; the table creation below then fails too and later reads come
    // back empty.
    if (!db.open())
        qWarning("error open db");
    QSqlQuery query(db);
    // With url as the primary key, adding an address already stored makes add's INSERT fail, and
    // add only logs a warning.
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS history (url TEXT primary key, start BIGINT, duration BIGINT)"));
}

QVariantList ConfigHistory::read()
{
    QVariantList rows;
    QSqlQuery query(QSqlDatabase::database());
    // Columns are read by position, relying on the table's order url, start, duration.
    if (query.exec(QStringLiteral("SELECT * FROM history"))) {
        while (query.next()) {
            QVariantMap entry;
            entry.insert(QStringLiteral("url"), query.value(0).toString());
            entry.insert(QStringLiteral("start"), query.value(1).toLongLong());
            entry.insert(QStringLiteral("duration"), query.value(2).toLongLong());
            rows.append(entry);
        }
    }
    return rows;
}

void ConfigHistory::add(const QVariantMap& entry)
{
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("INSERT INTO history (url, start, duration) VALUES (:url, :start, :duration)")))
        qWarning("error prepare sql query");
    query.bindValue(QStringLiteral(":url"), entry.value(QStringLiteral("url")).toString());
    query.bindValue(QStringLiteral(":start"), entry.value(QStringLiteral("start")).toLongLong());
    query.bindValue(QStringLiteral(":duration"), entry.value(QStringLiteral("duration")).toLongLong());
    if (!query.exec())
        qWarning("failed to add history: %d", db.isOpen());
}

void ConfigHistory::remove(const QString& url)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("DELETE FROM history WHERE url = :url"));
    query.bindValue(QStringLiteral(":url"), url);
    if (!query.exec())
        qWarning("failed to remove history");
}

void ConfigHistory::clear()
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("DELETE FROM history")))
        qWarning("failed to clear history");
}
