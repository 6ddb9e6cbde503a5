#pragma once
// The details record that a pressed course card or advert builds from a course detail reply,
// in its two variants, and what the detail reply handlers share: the reply check, the teacher
// test, the teacher's broadcast start and the detail URL.

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkReply;

class DetailsRecord
{
public:
    // A platform value read as a JSON string: anything but a string reads as "".
    static QString text(const QJsonValue& value);
    static QString text(const QJsonObject& object, const QString& key);

    // The live variant from a live detail reply's data: title, imgUrl, abstract, the four
    // student addresses, is_live_widget, demand_num, exam_id, id, and is_master_teacher
    // for the teacher only. Empty when data holds no "student" object. Logs the student
    // addresses without their query.
    static QJsonObject live(const QJsonObject& data, bool teacher);
    // The other variant: the seven keys title, imgUrl, abstract, video, demand_num, exam_id
    // and id from the prefixed keys of data ("dc_", "mc_", "he_"; "" for a search hit).
    static QJsonObject other(const QJsonObject& data, const QString& prefix);

    // The signed-in user teaches the course: data's lc_teacher_user_id and the session's
    // user id are both non-empty and equal.
    static bool isTeacher(const QJsonObject& data);

    // For the course's teacher, when data holds a "teacher" object: calls start with its
    // desktop (push) and camera addresses. The call may run nested event loops; returns false
    // when guard was destroyed meanwhile, so that the caller touches nothing of itself.
    static bool startTeacherBroadcast(const QJsonObject& data, QObject* guard,
                                      const std::function<void(const QString&, const QString&)>& start);

    // The whole of a live detail reply's handling: the teacher's broadcast start through start
    // (startTeacherBroadcast), then, unless guard went meanwhile or mayEnter(teacher) says no,
    // the live record handed to open; a reply without student streams opens nothing.
    // mayEnter may be empty (everybody enters).
    static void openLive(const QJsonObject& data, QObject* guard,
                         const std::function<void(const QString&, const QString&)>& start,
                         const std::function<bool(bool teacher)>& mayEnter,
                         const std::function<void(const QJsonObject&)>& open);
    // openLive for an item with the signals startRtmpVideo(QString,QString) (the broadcast
    // start, see connectBroadcastStart) and clickMousePressed(QJsonObject) (the opening).
    template<typename Item>
    static void openLive(const QJsonObject& data, Item* item, const std::function<bool(bool teacher)>& mayEnter = {})
    {
        openLive(
            data, item, [item](const QString& desk, const QString& camera) { emit item->startRtmpVideo(desk, camera); },
            mayEnter, [item](const QJsonObject& record) { emit item->clickMousePressed(record); });
    }
    // Connects item's startRtmpVideo(QString,QString) directly to the broadcast start's
    // target, the main window's handleRtmpAll (BroadcastStart), so that the broadcast has
    // started (dialogs included) before the item goes on. Nothing without a main window.
    static void connectBroadcastStart(QObject* item);

    // Reads a detail reply through PlatformReply, which releases it: logs failures under who,
    // and stores data when the reply was delivered (ReplyGuard::delivered) and is a success
    // envelope. The busy cursor of the request is the caller's to pop.
    static bool readReply(QNetworkReply* reply, const char* who, QJsonObject* data);

    // The server base URL (read now) + path + the course id percent-encoded as one segment.
    static QString detailUrl(const QString& path, const QString& courseId);
    // The detail path of a course type: 1 live, 2 on demand, 3 micro-lesson, 4 family
    // education; "" for any other type.
    static QString detailPath(int courseType);
    // The record key prefix of a course type 2, 3 or 4 ("dc_", "mc_", "he_"); "" otherwise.
    static QString keyPrefix(int courseType);
};
