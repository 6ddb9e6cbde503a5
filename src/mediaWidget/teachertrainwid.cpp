/*
 * Shows one teacher-training schedule entry as a course card and handles the reply of its detail
 * request. resetMeidaData fills the face from "ts_" keys and sets the teaching module's URL and a
 * "detail" body carrying the entry's id. slotPostUrlFinished checks the reply and, when the
 * signed-in user is the entry's teacher, emits startRtmpVideo with the push addresses before
 * emitting the live details record.
 */
#include "teachertrainwid.h"

#include "constants.h"
#include "detailsrecord.h"
#include "logprefix.h"
#include "protocol/platformpaths.h"
#include "protocol/replytext.h"
#include "protocol/teachingrequest.h"
#include "settingdata.h"
#include "userdata.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

TeacherTrainWid::TeacherTrainWid(QWidget* parent)
    : CourseMediaWidget(parent, WithTeacher)
{
    DetailsRecord::connectBroadcastStart(this);
}

TeacherTrainWid::~TeacherTrainWid() = default;

void TeacherTrainWid::resetMeidaData(const QJsonObject& record)
{
    LOG_DEBUG << record;
    // The id is kept for courseId() and for the detail request body below.
    m_courseId = DetailsRecord::text(record, QStringLiteral("ts_id"));
    // There is no demand count, creation date or video; the entry's day fills the date label on
    // the next line instead.
    showCourse(DetailsRecord::text(record, QStringLiteral("ts_title")),
               DetailsRecord::text(record, QStringLiteral("ts_teacher")), QString(), QJsonValue(),
               DetailsRecord::text(record, QStringLiteral("ts_img")), QString());
    m_dateText->setText(ReplyText::shown(DetailsRecord::text(record, QStringLiteral("ts_day"))));

    setDetailUrl(SettingData::getInstance().getHttpServer() + PlatformPaths::kTeaching);
    QJsonObject body = TeachingRequest::body(QStringLiteral("detail"));
    body.insert(QStringLiteral("id"), m_courseId);
    setRequestBody(body);
    // The previous picture stays until the new one has loaded.
    startPostImg();
}

void TeacherTrainWid::slotPostUrlFinished(QNetworkReply* reply)
{
    // The press pushed one busy cursor; its reply pops it, whatever it holds.
    QGuiApplication::restoreOverrideCursor();
    QJsonObject data;
    if (!DetailsRecord::readReply(reply, "TeacherTrainWid::slotPostUrlFinished", &data))
        return;
    const QString userName = UserData::getInstance()->m_userName;
    // An empty user name never matches, so a session without a user name is never taken for the
    // teacher.
    const bool teacher =
        !userName.isEmpty() && DetailsRecord::text(data, QStringLiteral("ts_teacher_user_name")) == userName;
    if (teacher && data.value(KEY_TEACHER).isObject()) {
        const QJsonObject push = data.value(KEY_TEACHER).toObject();
        // The main window may run dialogs here; the card may be gone when it returns.
        QPointer<TeacherTrainWid> self(this);
        emit startRtmpVideo(DetailsRecord::text(push, KEY_TEACHER_DESKTOP), DetailsRecord::text(push, KEY_TEACHER_CAMERA));
        // If the card was deleted during the emit, any member access would touch a freed object,
        // so nothing more is done.
        if (!self)
            return;
    }
    // DetailsRecord::live builds the record with the teacher flag; an empty result emits nothing.
    const QJsonObject record = DetailsRecord::live(data, teacher);
    if (record.isEmpty())
        return;
    emit clickMousePressed(record);
}
