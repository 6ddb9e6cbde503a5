#pragma once
// The clickable advert item of an advert strip: a card whose press opens the advertised
// course of the strip's course type. For a live course that the signed-in user teaches it
// first has the main window start the desktop broadcast (startRtmpVideo, a direct
// connection to handleRtmpAll).

#include "basemediawidget.h"

class baseMediaData : public BaseMediaWidget
{
    Q_OBJECT
public:
    explicit baseMediaData(QWidget* parent = nullptr);
    ~baseMediaData() override;

    // 1 live, 2 on demand, 3 micro-lesson, 4 family education; any other: no record.
    void setType(int type);
    int type() const { return m_type; }

signals:
    void startRtmpVideo(QString deskUrl, QString cameraUrl);

public slots:
    void slotPostUrlFinished(QNetworkReply* reply) override;

private:
    int m_type = 0;
};
