#pragma once
// The multi-teacher session page: asks the platform for the session of a live course,
// finds the signed-in teacher's role by the configured account names and runs a
// VideoSession with that role's push and the three teachers' pulls.

#include "absFiles/basemainwid.h"

#include <QPointer>
#include <QString>

class PostDataJson;
class QHBoxLayout;
class QNetworkReply;
#include "mediaWidget/videosession.h"

class VideoSessionWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit VideoSessionWidget(QWidget* parent = nullptr);
    ~VideoSessionWidget() override;

    // The live course whose session the page opens.
    void setCourseId(const QString& courseId);
    // Asks for the course's session (nothing without a course).
    void refreshMainWid() override;
    // Ends the push and the pulls of the running session.
    void leaveMainWid() override;
    void resetVideoSession();
    VideoSession* videoSession() const { return m_videoSession; }

signals:
    void closeWidget();

public slots:
    void slotPostFinishedSession(QNetworkReply* reply);
    void setCameraName(QString name);
    void setMicName(QString name);

private:
    QPointer<VideoSession> m_videoSession;
    QHBoxLayout* m_row = nullptr; // the session view between its two spacers
    QString m_cameraName;
    QString m_micName;
    QString m_courseId;
    PostDataJson* m_sessionPost;
};
