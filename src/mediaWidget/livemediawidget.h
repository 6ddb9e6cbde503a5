#pragma once
// A live course card: the course face with a status badge and a booking button. It books the
// course, and a press opens the course; for the course's own teacher the main window first
// starts the desktop broadcast (startRtmpVideo, a direct connection to handleRtmpAll).

#include "coursemediawidget.h"

class myPushButton;

class LiveMediaWidget : public CourseMediaWidget
{
    Q_OBJECT
public:
    explicit LiveMediaWidget(QWidget* parent = nullptr);
    ~LiveMediaWidget() override;

    void resetMeidaData(const QJsonObject& record);

    // 0 no booking action, 1 live now (books), 2 starting soon or booked, 3 open (enters).
    int bookingState() const { return m_chooseState; }
    QString courseId() const { return m_courseId; }

signals:
    void startRtmpVideo(QString deskUrl, QString cameraUrl);

public slots:
    void slotPostUrlFinished(QNetworkReply* reply) override;
    void onChooseBtnState();
    virtual void slotPostChooseAddFinished(QNetworkReply* reply);

private:
    QLabel* m_statusBadge;
    myPushButton* m_chooseBtn;
    int m_chooseState = 0;
    QString m_courseId;
    PostDataJson* m_postChoose;
};
