/*
 * Writes one download's record to the ConfigData store and reads it back, with m_replaced carrying
 * the name that the next write overwrites. read() sets it to the name held in the stored record,
 * and write() sets it to the name just written, so a download renamed at its end still keeps a
 * single record. The static helpers only look things up. They check whether a record exists or is
 * finished. They also look for a file that another client completed, first through that client's
 * record and then on disk through DownloadNames and the tag of the partial file.
 */
#include "downloadrecord.h"

#include "configdata.h"
#include "constants.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"

#include <QFileInfo>
#include <QJsonObject>

void DownloadRecord::write(const QString& fileName, const QString& url, const QString& state, qint64 total,
                           const QByteArray& validator)
{
    QJsonObject record;
    record.insert(KEY_FILE_NAME, fileName);
    record.insert(KEY_FILE_URL, url);
    record.insert(KEY_DOWNLOAD_STATE, state);
    // A total of 0 on an unfinished download means unknown and is stored as an empty string. A
    // finished download keeps its total even when it is 0, so an empty finished file is stored as
    // "0".
    const bool known = total != 0 || state == STATE_DOWNLOAD_FINISHED;
    record.insert(KEY_FILE_TOTAL_BYTE, known ? QStringLiteral("%1").arg(total) : QString());
    // The validator is stored as Latin-1 text only when there is one, and read() turns it back
    // with toLatin1().
    if (!validator.isEmpty())
        record.insert(KEY_FILE_VALIDATOR, QString::fromLatin1(validator));
    // One record per download: the one stored under the earlier name is replaced.
    ConfigData::getInstance()->replaceConfigData(m_replaced, record);
    // A later write under another name replaces this record instead of adding a second one.
    m_replaced = fileName;
}

DownloadRecord::Stored DownloadRecord::read(const QString& fileName, const QString& url)
{
    const QJsonObject record = ConfigData::getInstance()->record(fileName);
    // The name taken is the one inside the record, and nothing is replaced when no record was
    // found.
    m_replaced = record.isEmpty() ? QString() : record.value(KEY_FILE_NAME).toString();
    Stored stored;
    stored.validator = record.value(KEY_FILE_VALIDATOR).toString().toLatin1();
    const QString total = record.value(KEY_FILE_TOTAL_BYTE).toString();
    // An empty total reads as 0, which is Stored's value for unknown. A string that is not a
    // number also gives 0 from toLongLong().
    stored.total = total.isEmpty() ? 0 : total.toLongLong();
    // The tag of the partial file is used only when the record has no validator and the tag names
    // the same address, so a partial file from another address lends no validator.
    if (stored.validator.isEmpty()) {
        const PartialFileTag tag = PartialFileTag::read(fileName);
        if (tag.url == url)
            stored.validator = tag.validator;
    }
    return stored;
}

bool DownloadRecord::isStored(const QString& name)
{
    return !ConfigData::getInstance()->record(name).isEmpty();
}

bool DownloadRecord::isFinished(const QString& name)
{
    const QJsonObject record = ConfigData::getInstance()->record(name);
    // The record must name the very file asked for and be in the finished state.
    return record.value(KEY_FILE_NAME).toString() == name
        && record.value(KEY_DOWNLOAD_STATE).toString() == STATE_DOWNLOAD_FINISHED;
}

QString DownloadRecord::finishedElsewhere(const QString& partial, const QString& url, qint64 total)
{
    // The other client's record names the file it finished, or (its record not written) the
    // file is there under the final or a numbered name and says it came from this address.
    const QJsonObject record = ConfigData::getInstance()->record(partial);
    const QString recorded = record.value(KEY_FILE_NAME).toString();
    // The other client's record counts only when it is finished, names the same address and its
    // file exists. Otherwise the file is searched for on disk.
    if (record.value(KEY_DOWNLOAD_STATE).toString() == STATE_DOWNLOAD_FINISHED
        && record.value(KEY_FILE_URL).toString() == url && QFileInfo(recorded).isFile())
        return recorded;
    return findFinished(partial, total, url);
}

QString DownloadRecord::findFinished(const QString& partial, qint64 total, const QString& url)
{
    ConfigData* store = ConfigData::getInstance();
    // The callback answers true for a candidate whose tag names another address, or whose own
    // record names a partial other than this one. A candidate with no record passes.
    return DownloadNames::findFinished(partial, total, [store, &partial, &url](const QString& name) {
        if (PartialFileTag::read(name).url != url)
            return true;
        const QJsonObject other = store->record(name);
        return !other.isEmpty() && other.value(KEY_FILE_NAME).toString() != partial;
    });
}
