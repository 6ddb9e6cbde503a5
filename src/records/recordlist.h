#pragma once
// The download records in their order, found by file name with every partial download
// suffix removed, at a cost that does not grow with the number of records: a removed record
// leaves a gap until the gaps are many.

#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVector>

// One change of the records, with what the store that made it held at the names it touches:
// applied to records another client has changed since, it leaves their records as they are.
struct RecordChange
{
    QString replaced; // the file whose record is replaced or removed (empty: the record's own)
    QJsonObject record; // empty: remove replaced
    QJsonObject seenReplaced; // the record of replaced when the change was made (empty: none)
    QJsonObject seenOwn; // the record of the new record's own file then (empty: none)
};

class RecordList
{
public:
    RecordList() = default;
    explicit RecordList(const QJsonArray& records);

    // The name records are compared by: the file name with every partial suffix removed.
    static QString key(const QString& fileName);

    int size() const { return m_records.size() - m_gaps; }
    bool isEmpty() const { return size() == 0; }
    // The first record of that file, or an empty one.
    QJsonObject record(const QString& fileName) const;
    QJsonArray toArray() const;
    // Writes the record file's text, {"ConfigData": [records]} in Qt's indented form, to
    // device; each record's text is kept for the next call, so that a call costs the records
    // changed since and the writing of the rest. The bytes written, or -1 when a write failed.
    qint64 writeTo(QIODevice* device) const;
    // The array this list was made from, while nothing has changed; the list keeps it no more
    // (so that its freeing, which grows with the records, can happen elsewhere).
    QJsonArray takeSource();
    // A copy that shares nothing with this list, so that changing either costs no copy.
    RecordList detached() const;

    // The change that replaces the record of replaced (or, when it has none, of record's own
    // file) by record, or adds it; an empty record removes the record of replaced.
    RecordChange changeFor(const QString& replaced, const QJsonObject& record) const;
    // Applies a change. With checkSeen, a record that is no longer what the change's maker
    // saw stays, and so does the change's record then; false when that kept the change out.
    bool apply(const RecordChange& change, bool checkSeen);

private:
    int indexOf(const QString& key) const { return m_first.value(key, -1); }
    void removeAt(int index);
    // After the record at index left key: the next record of key, if any, is its first.
    void reindex(const QString& key, int from);
    void removeOthers(const QString& key, int kept);
    void compactIfSparse();
    void rebuildIndex();
    void forgetText(int index);

    QVector<QJsonObject> m_records; // a removed one leaves an empty object
    QHash<QString, int> m_first; // first record of each key
    QSet<QString> m_repeated; // keys of more than one record (only from a file written so)
    int m_gaps = 0;
    QJsonArray m_source; // the records as given, while nothing has changed
    bool m_changed = false;
    mutable QVector<QByteArray> m_text; // each record's text, indented as in the file (empty: none yet)
};
