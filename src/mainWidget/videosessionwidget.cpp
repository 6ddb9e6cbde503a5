/*
 * Runs the multi-teacher session page. The constructor loads the camera and microphone chosen
 * last, and setCameraName and setMicName overwrite them. refreshMainWid posts the course id under
 * a busy cursor, and the reply slot restores that cursor before anything else. From the reply's
 * three roles the slot rebuilds the session view, then matches the signed-in user name against the
 * three configured accounts in the order master, slave 1, slave 2. The first match starts the
 * session with that role's push and all three pulls.
 */
#include "videosessionwidget.h"

#include "constants.h"
#include "logprefix.h"
#include "mediaWidget/userdata.h"
#include "mediaWidget/videosession.h"
#include "platform/registry.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "settingdata.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSpacerItem>

namespace {

struct Role
{
    QString push;
    QString pull;
};

// A missing role object or key gives empty strings, because toObject and toString return empty
// values for absent entries.
Role roleOf(const QJsonObject& data, const char* key)
{
    const QJsonObject role = data.value(QLatin1String(key)).toObject();
    return {role.value(QStringLiteral("push")).toString(), role.value(QStringLiteral("pull")).toString()};
}

} // namespace

VideoSessionWidget::VideoSessionWidget(QWidget* parent)
    : baseMainWid(parent)
    , m_sessionPost(new PostDataJson(PostDataJson::Call::Query))
{
    // The devices the personal centre chose last; its announcements replace them.
    QSettings reg = platform::registry(REG_PATH);
    m_cameraName = reg.value(REG_RTMP_CAMERA).toString();
    m_micName = reg.value(REG_RTMP_MIC).toString();
    connect(m_sessionPost, SIGNAL(postJsonFinished(QNetworkReply*)), this,
            SLOT(slotPostFinishedSession(QNetworkReply*)));
}

VideoSessionWidget::~VideoSessionWidget()
{
    // The post object is created without a parent, so this widget deletes it itself.
    delete m_sessionPost;
}

void VideoSessionWidget::setCourseId(const QString& courseId)
{
    m_courseId = courseId;
}

void VideoSessionWidget::refreshMainWid()
{
    // Without a course id no request is sent and no busy cursor is pushed, so the reply slot has
    // no cursor to restore.
    if (m_courseId.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_sessionPost->m_url = SettingData::getInstance().getHttpServer() + PlatformPaths::kSession;
    m_sessionPost->m_data = QJsonDocument(QJsonObject{{QStringLiteral("lc_id"), m_courseId}}).toJson();
    m_sessionPost->start();
}

void VideoSessionWidget::leaveMainWid()
{
    // The QPointer turns null once the view is deleted, so leaving before any reply arrives does
    // nothing.
    if (!m_videoSession)
        return;
    m_videoSession->handleCancelRtmp();
    m_videoSession->closeVideoSessionWidget();
}

void VideoSessionWidget::setCameraName(QString name)
{
    m_cameraName = name;
}

void VideoSessionWidget::setMicName(QString name)
{
    m_micName = name;
}

void VideoSessionWidget::slotPostFinishedSession(QNetworkReply* reply)
{
    // The cursor is restored first, so every return below clears the cursor pushed in
    // refreshMainWid.
    QGuiApplication::restoreOverrideCursor();
    const PlatformReply envelope(reply);
    if (!envelope.isSuccess() || !envelope.hasData()) {
        LOG_DEBUG << "no session in the reply";
        return;
    }
    const QJsonObject data = envelope.data();
    const Role roles[] = {roleOf(data, "master_teacher"), roleOf(data, "slave_teacher1"),
                          roleOf(data, "slave_teacher2")};
    const QString userName = UserData::getInstance()->m_userName;

    // The view is rebuilt before roles are checked. A user who holds no role still ends the old
    // view's streams and is left with a fresh view that has not started.
    resetVideoSession();

    QSettings reg = platform::registry(REG_PATH);
    const QString accounts[] = {reg.value(REG_SESSION_MASTER_TEACHER).toString(),
                                reg.value(REG_SESSION_SLAVE_TEACHER1).toString(),
                                reg.value(REG_SESSION_SLAVE_TEACHER2).toString()};
    for (int i = 0; i < 3; ++i) {
        // An empty user name never matches, even against an empty configured account. Example:
        // accounts are "", "t1", "t2" and the user is "t1", so i is 1 and the push is
        // roles[1].push.
        if (userName.isEmpty() || accounts[i] != userName)
            continue;
        // The three pulls are always passed in role order, including the pull of the user's own
        // role.
        m_videoSession->startSession(roles[i].push, roles[0].pull, roles[1].pull, roles[2].pull, m_micName,
                                     m_cameraName);
        return;
    }
    LOG_DEBUG << "the signed-in user holds no role of this session";
}

void VideoSessionWidget::resetVideoSession()
{
    if (m_videoSession) {
        // The old view's push and pulls end now, not when the deferred delete runs.
        m_videoSession->handleCancelRtmp();
        m_videoSession->closeVideoSessionWidget();
        m_videoSession->deleteLater();
    }
    // Deleting the old row takes it and its spacers out of the grid. The old view is freed by
    // deleteLater above, not by deleting this layout; deleting null on the first call does
    // nothing.
    delete m_row;
    m_videoSession = new VideoSession(this);
    connect(m_videoSession, SIGNAL(closeWidget()), this, SIGNAL(closeWidget()));
    m_videoSession->show();
    m_row = new QHBoxLayout();
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_row->addWidget(m_videoSession);
    m_row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Each rebuilt row goes into the same grid cell, row 1 and column 0.
    m_mainLayout->addLayout(m_row, 1, 0, 1, 1);
}
