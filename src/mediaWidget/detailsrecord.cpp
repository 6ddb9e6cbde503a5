/*
 * Holds the helpers that every detail reply handler shares. readReply checks and unwraps the
 * reply. A live reply then goes through openLive, which runs the teacher's broadcast start, asks
 * mayEnter, builds the live record and hands it on. Any other reply becomes the prefixed record of
 * other. detailUrl, detailPath and keyPrefix map a course type and id onto the request and the
 * reply keys. text reads every value, so a missing or non-string value becomes empty.
 */
#include "detailsrecord.h"

#include "broadcast/broadcaststart.h"
#include "constants.h"
#include "logprefix.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "settingdata.h"
#include "userdata.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

namespace {

// A stream address for the debug output: the query may carry a key.
QString withoutQuery(const QString& address)
{
    // RemoveUserInfo also drops a user name and password, so only scheme, host, path and fragment
    // reach the log.
    return QUrl(address).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
}

} // namespace

QString DetailsRecord::text(const QJsonValue& value)
{
    // A number reads as "" too, for example an id sent as 12 rather than "12".
    return value.isString() ? value.toString() : QString();
}

QString DetailsRecord::text(const QJsonObject& object, const QString& key)
{
    return text(object.value(key));
}

QJsonObject DetailsRecord::live(const QJsonObject& data, bool teacher)
{
    // Without a student object there are no streams to watch, and the empty record tells openLive
    // to open nothing.
    if (!data.value(KEY_STUDENT).isObject())
        return QJsonObject();
    const QJsonObject student = data.value(KEY_STUDENT).toObject();
    auto address = [&student](const QString& quality, const QString& key) {
        // A missing quality value converts to an empty object, so its address reads as "".
        return text(student.value(quality).toObject(), key);
    };

    QJsonObject record;
    // For a student the key is left out rather than set to false.
    if (teacher)
        record.insert(KEY_IS_MASTER_TEACHER, VALUE_TRUE);
    record.insert(KEY_TITLE, text(data, KEY_LC_TITLE));
    record.insert(KEY_IMG_URL, text(data, KEY_LC_IMG));
    record.insert(KEY_ABSTRACT, text(data, KEY_LC_ABSTRACT));
    record.insert(KEY_DESKTOP_HIGH, address(KEY_HIGH, KEY_STREAM_DESKTOP));
    record.insert(KEY_DESKTOP_MEDIUM, address(KEY_MEDIUM, KEY_STREAM_DESKTOP));
    record.insert(KEY_DESKTOP_LOW, address(KEY_LOW, KEY_STREAM_DESKTOP));
    // The camera address is taken from the high quality only.
    record.insert(KEY_CAMERA, address(KEY_HIGH, KEY_STREAM_CAMERA));
    record.insert(KEY_IS_LIVE_WIDGET, VALUE_TRUE);
    record.insert(KEY_DEMAND_NUM, text(data, KEY_LC_CHOOSE_NUM));
    record.insert(KEY_EXAM_ID, text(data, KEY_EXAM_ID));
    record.insert(KEY_ID, text(data, KEY_LC_ID));
    for (const QString& key : {KEY_DESKTOP_HIGH, KEY_DESKTOP_MEDIUM, KEY_DESKTOP_LOW, KEY_CAMERA})
        LOG_DEBUG << key << withoutQuery(record.value(key).toString());
    return record;
}

QJsonObject DetailsRecord::other(const QJsonObject& data, const QString& prefix)
{
    QJsonObject record;
    record.insert(KEY_TITLE, text(data, prefix + QStringLiteral("title")));
    record.insert(KEY_IMG_URL, text(data, prefix + QStringLiteral("img")));
    record.insert(KEY_ABSTRACT, text(data, prefix + QStringLiteral("abstract")));
    record.insert(KEY_VIDEO, text(data, prefix + QStringLiteral("video")));
    record.insert(KEY_DEMAND_NUM, text(data, prefix + QStringLiteral("demand_num")));
    // exam_id is read without the prefix, as in the live variant.
    record.insert(KEY_EXAM_ID, text(data, KEY_EXAM_ID));
    record.insert(KEY_ID, text(data, prefix + QStringLiteral("id")));
    return record;
}

bool DetailsRecord::isTeacher(const QJsonObject& data)
{
    const QString teacherId = text(data, KEY_LC_TEACHER_USER_ID);
    // An empty id never matches. A reply without a teacher id, or a session with no user id,
    // therefore makes nobody the teacher.
    return !teacherId.isEmpty() && teacherId == UserData::getInstance()->m_userId;
}

bool DetailsRecord::startTeacherBroadcast(const QJsonObject& data, QObject* guard,
                                          const std::function<void(const QString&, const QString&)>& start)
{
    // True means carry on: a student, or a teacher reply without a teacher object, skips the
    // start.
    if (!isTeacher(data) || !data.value(KEY_TEACHER).isObject())
        return true;
    const QJsonObject teacher = data.value(KEY_TEACHER).toObject();
    // The QPointer turns null if guard is destroyed while start runs its dialogs. That null is how
    // the caller learns it must not touch itself.
    QPointer<QObject> alive(guard);
    start(text(teacher, KEY_TEACHER_DESKTOP), text(teacher, KEY_TEACHER_CAMERA));
    if (!alive) {
        LOG_DEBUG << "released during the broadcast start";
        return false;
    }
    return true;
}

void DetailsRecord::openLive(const QJsonObject& data, QObject* guard,
                             const std::function<void(const QString&, const QString&)>& start,
                             const std::function<bool(bool teacher)>& mayEnter,
                             const std::function<void(const QJsonObject&)>& open)
{
    const bool teacher = isTeacher(data);
    // The broadcast starts before mayEnter and the record, so a teacher's push is up before the
    // entry check. A false return means guard is gone and nothing else is called.
    if (!startTeacherBroadcast(data, guard, start))
        return;
    // An empty mayEnter lets everybody enter.
    if (mayEnter && !mayEnter(teacher))
        return;
    const QJsonObject record = live(data, teacher);
    if (record.isEmpty()) {
        LOG_DEBUG << "no student streams";
        return;
    }
    open(record);
}

void DetailsRecord::connectBroadcastStart(QObject* item)
{
    BroadcastStart::instance()->connect(item);
}

bool DetailsRecord::readReply(QNetworkReply* reply, const char* who, QJsonObject* data)
{
    // A null reply returns false at once; the caller has already popped its cursor.
    if (!reply)
        return false;
    const PlatformReply envelope(reply);
    if (!envelope.wasDelivered()) {
        // Only the error code's enum name is logged, never the body.
        LOG_DEBUG << who << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        return false;
    }
    if (!envelope.hasSuccessData()) {
        // not the body: a live course's reply may hold the teacher's push addresses
        LOG_DEBUG << who << "not a course detail," << envelope.bodySize() << "bytes";
        return false;
    }
    *data = envelope.data();
    LOG_DEBUG << who;
    return true;
}

QString DetailsRecord::detailUrl(const QString& path, const QString& courseId)
{
    // One path segment whatever the id holds ('/', '?', '#' are encoded). A dot segment stays
    // a dot segment in any URL and would climb out of the detail path: no URL for it.
    if (courseId == QLatin1String(".") || courseId == QLatin1String("..")) {
        LOG_DEBUG << "not a course id:" << courseId;
        return QString();
    }
    // The id becomes one segment, for example "a/b" becomes "a%2Fb". The base URL is read at each
    // call, so a changed server setting applies from the next press.
    return SettingData::getInstance().getHttpServer() + path + QString::fromLatin1(QUrl::toPercentEncoding(courseId));
}

QString DetailsRecord::detailPath(int courseType)
{
    switch (courseType) {
    case 1: return PlatformPaths::kLiveDetail;
    case 2: return PlatformPaths::kDemandDetail;
    case 3: return PlatformPaths::kMicroDetail;
    case 4: return PlatformPaths::kFamilyDetail;
    // Any type outside 1 to 4 gets an empty path, which clears an item's detail target.
    default: return QString();
    }
}

QString DetailsRecord::keyPrefix(int courseType)
{
    switch (courseType) {
    case 2: return QStringLiteral("dc_");
    case 3: return QStringLiteral("mc_");
    case 4: return QStringLiteral("he_");
    // Type 1 has no prefix: live replies use the lc_ keys that live reads.
    default: return QString();
    }
}
