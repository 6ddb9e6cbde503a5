#pragma once
// A teacher-training card: the course face of one schedule entry. A press fetches the
// entry's details from the teaching module and emits a live details record; for the entry's
// own teacher the main window first starts the desktop broadcast (startRtmpVideo, a direct
// connection to handleRtmpAll).

#include "coursemediawidget.h"

class TeacherTrainWid : public CourseMediaWidget
{
    Q_OBJECT
public:
    explicit TeacherTrainWid(QWidget* parent = nullptr);
    ~TeacherTrainWid() override;

    // Shows one teacher-training record and prepares its detail request.
    void resetMeidaData(const QJsonObject& record);

    QString courseId() const { return m_courseId; }
    QJsonObject requestBody() const { return m_requestBody; }

signals:
    void startRtmpVideo(QString deskUrl, QString cameraUrl);

public slots:
    void slotPostUrlFinished(QNetworkReply* reply) override;

private:
    QString m_courseId;
};
