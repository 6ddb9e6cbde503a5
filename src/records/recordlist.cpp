/*
 * Keeps the records in a vector in file order, indexed by key through m_first (the first slot of
 * each key) and m_repeated (keys held by more than one slot). A removal blanks its slot and counts
 * a gap instead of shifting, so the indices in m_first stay valid until compactIfSparse rebuilds
 * everything. Records change only through apply(), which keeps the index and the per-record text
 * cache m_text in step with each slot it touches; writeTo() reuses the cached text of untouched
 * records.
 */
#include "recordlist.h"

#include "constants.h"

#include <QJsonDocument>

#include <limits>

namespace {

// The download manager names a file with this suffix until the download is complete.
const QString kPartialSuffix = QStringLiteral(".kestrune");

QString nameOf(const QJsonObject& record)
{
    return record.value(KEY_FILE_NAME).toString();
}

} // namespace

RecordList::RecordList(const QJsonArray& records)
    : m_source(records)
{
    // Room to grow: appending to a full vector copies every record, on the window's thread.
    m_records.reserve(records.size() + records.size() / 2 + 64);
    // A value that is not an object becomes an empty object, which rebuildIndex counts as a gap.
    for (const QJsonValue& value : records)
        m_records.append(value.toObject());
    rebuildIndex();
}

QString RecordList::key(const QString& fileName)
{
    QString name = fileName;
    // remove() takes out every occurrence, not only a trailing one: "a.kestrune.kestrune" becomes
    // "a".
    return name.remove(kPartialSuffix);
}

QJsonObject RecordList::record(const QString& fileName) const
{
    const int index = indexOf(key(fileName));
    return index >= 0 ? m_records.at(index) : QJsonObject();
}


qint64 RecordList::writeTo(QIODevice* device) const
{
    static const QByteArray head = QByteArrayLiteral("{\n    \"") + KEY_CONFIG_DATA.toUtf8() + "\": [";
    static const QByteArray tail = QByteArrayLiteral("\n    ]\n}\n");
    // resize keeps the texts already made at their indices and leaves new slots empty, so only new
    // or forgotten records are rendered again.
    m_text.resize(m_records.size());
    qint64 written = 0;
    const auto put = [&](const QByteArray& bytes) {
        // The rest of a short write is written again: a write refused outright leaves the
        // system's reason in the device (a short one leaves none).
        const char* data = bytes.constData();
        qint64 left = bytes.size();
        // Once a write has failed, every later put does nothing, so the result stays -1.
        while (written >= 0 && left > 0) {
            const qint64 done = device->write(data, left);
            // Zero counts as a failure too, so a device that accepts nothing cannot keep this loop
            // going.
            if (done <= 0) {
                written = -1;
                return;
            }
            data += done;
            left -= done;
            written += done;
        }
    };
    put(head);
    const char* separator = "\n";
    for (int i = 0; i < m_records.size(); ++i) {
        const QJsonObject& record = m_records.at(i);
        // A gap writes nothing, and the separator goes only before a written record, so gaps leave
        // no stray comma.
        if (record.isEmpty())
            continue;
        QByteArray& text = m_text[i];
        if (text.isEmpty()) {
            // The record's own document, "{\n    ...\n}\n", two levels deeper; a line break
            // inside a value is escaped, so every one ends a line.
            const QByteArray own = QJsonDocument(record).toJson(QJsonDocument::Indented);
            text.reserve(own.size() + 8 * (own.count('\n') + 1));
            for (const QByteArray& line : own.left(own.size() - 1).split('\n'))
                text += "        " + line + '\n';
            text.chop(1);
        }
        // fromRawData wraps the literal without copying it.
        put(QByteArray::fromRawData(separator, int(qstrlen(separator))));
        put(text);
        separator = ",\n";
    }
    put(tail);
    return written;
}

QJsonArray RecordList::toArray() const
{
    // An unchanged list gives back the array it was made from, without building a new one.
    if (!m_changed)
        return m_source;
    QJsonArray array;
    for (const QJsonObject& record : m_records) {
        if (!record.isEmpty())
            array.append(record);
    }
    return array;
}

void RecordList::forgetText(int index)
{
    // m_text can be shorter than m_records: it is cleared on compaction, and records appended
    // since the last write have no slot yet.
    if (index < m_text.size())
        m_text[index].clear();
}

QJsonArray RecordList::takeSource()
{
    QJsonArray source;
    // Leaves m_source empty, so this list no longer holds a reference to the array.
    std::swap(source, m_source);
    return source;
}

RecordList RecordList::detached() const
{
    RecordList copy(*this);
    // A copy shares its data implicitly; detach() makes the copies now, so that neither list pays
    // for them at its next change. The copy's text cache is cleared, so it renders every record at
    // its first write.
    copy.m_records.detach();
    copy.m_first.detach();
    copy.m_repeated.detach();
    copy.m_text.clear();
    return copy;
}

RecordChange RecordList::changeFor(const QString& replaced, const QJsonObject& record) const
{
    RecordChange change{ replaced, record, QJsonObject(), QJsonObject() };
    // An empty replaced means the record replaces the record of its own file.
    if (change.replaced.isEmpty())
        change.replaced = nameOf(record);
    change.seenReplaced = this->record(change.replaced);
    // A removal has no own file, so seenOwn stays empty.
    if (!record.isEmpty())
        change.seenOwn = this->record(nameOf(record));
    return change;
}

bool RecordList::apply(const RecordChange& change, bool checkSeen)
{
    m_changed = true;
    // Even a change that is refused marks the list changed, so toArray() builds from m_records
    // from then on.
    takeSource();
    const QString oldKey = key(change.replaced);
    int old = indexOf(oldKey);
    // A record that is gone since the change was made is not stale: a change that saw a record
    // which another client has removed still goes in.
    const bool oldStale = checkSeen && old >= 0 && m_records.at(old) != change.seenReplaced;
    if (change.record.isEmpty()) {
        // Removing a record that is not there succeeds. A stale one is kept, and false is
        // returned.
        if (old < 0 || oldStale)
            return !oldStale;
        removeAt(old);
        compactIfSparse();
        return true;
    }
    const QString newKey = key(nameOf(change.record));
    if (oldStale)
        old = -1; // another client's newer record stays
    int own = newKey == oldKey ? old : indexOf(newKey);
    if (newKey == oldKey && oldStale)
        return false;
    // The change's record would overwrite a record of its own name that differs from the one its
    // maker saw, so nothing is changed.
    if (newKey != oldKey && own >= 0 && checkSeen && m_records.at(own) != change.seenOwn)
        return false;
    // The new record takes the old slot and keeps its position. When the name changed, the record
    // of the new name is blanked, and the old key moves to its next record or leaves the index.
    if (old >= 0) {
        m_records[old] = change.record;
        forgetText(old);
        if (newKey != oldKey) {
            if (own >= 0)
                removeAt(own);
            reindex(oldKey, old);
        }
        removeOthers(newKey, old);
    } else if (own >= 0) {
        m_records[own] = change.record;
        forgetText(own);
        removeOthers(newKey, own);
    } else {
        // The new index is the vector's size before the append.
        m_first.insert(newKey, m_records.size());
        m_records.append(change.record);
    }
    compactIfSparse();
    // With a stale old record under another name, the change's record still goes in under its own
    // name, yet false reports that the replaced record was kept.
    return !oldStale;
}

void RecordList::removeAt(int index)
{
    const QString recordKey = key(nameOf(m_records.at(index)));
    m_records[index] = QJsonObject();
    forgetText(index);
    ++m_gaps;
    // The index moves on only when the removed slot was the key's first. Removing a later
    // duplicate leaves m_first as it is.
    if (indexOf(recordKey) == index)
        reindex(recordKey, index);
}

void RecordList::reindex(const QString& recordKey, int from)
{
    // A key that is not repeated had only this record, so no scan is needed.
    if (!m_repeated.contains(recordKey)) {
        m_first.remove(recordKey);
        return;
    }
    int count = 0;
    int first = -1;
    // This linear scan happens only for keys in m_repeated.
    for (int i = 0; i < m_records.size(); ++i) {
        if (i == from || m_records.at(i).isEmpty() || key(nameOf(m_records.at(i))) != recordKey)
            continue;
        if (first < 0)
            first = i;
        ++count;
    }
    if (first < 0)
        m_first.remove(recordKey);
    else
        m_first.insert(recordKey, first);
    if (count < 2)
        m_repeated.remove(recordKey);
}

void RecordList::removeOthers(const QString& recordKey, int kept)
{
    // One record per file: another one of the same file would be a second row.
    m_first.insert(recordKey, kept);
    // A key that was never repeated has no other slots, so the scan is skipped.
    if (!m_repeated.remove(recordKey))
        return;
    for (int i = 0; i < m_records.size(); ++i) {
        if (i != kept && !m_records.at(i).isEmpty() && key(nameOf(m_records.at(i))) == recordKey) {
            m_records[i] = QJsonObject();
            forgetText(i);
            ++m_gaps;
        }
    }
}

void RecordList::compactIfSparse()
{
    // Compacts only at 1024 or more gaps that fill at least half the slots: 1500 gaps in 3000
    // slots compact, but 1023 gaps never do.
    if (m_gaps < 1024 || m_gaps * 2 < m_records.size())
        return;
    QVector<QJsonObject> kept;
    kept.reserve(size() + size() / 2 + 64);
    for (const QJsonObject& record : qAsConst(m_records)) {
        if (!record.isEmpty())
            kept.append(record);
    }
    m_records = kept;
    // Indices shift, so every cached text is dropped, and the index is rebuilt; m_gaps returns to
    // 0.
    m_text.clear();
    rebuildIndex();
}

void RecordList::rebuildIndex()
{
    m_first.clear();
    m_repeated.clear();
    m_gaps = 0;
    m_first.reserve(m_records.size() + m_records.size() / 2 + 64);
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).isEmpty()) {
            ++m_gaps;
            continue;
        }
        const QString recordKey = key(nameOf(m_records.at(i)));
        // Later records of a key stay out of m_first, so record() finds the first one.
        if (m_first.contains(recordKey))
            m_repeated.insert(recordKey);
        else
            m_first.insert(recordKey, i);
    }
}
