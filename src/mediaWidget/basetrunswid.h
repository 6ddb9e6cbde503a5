#pragma once
// The advert strip of a catalogue page: the first two adverts of an advert reply side by side,
// each a clickable item that opens its course of the strip's course type.

#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class TrunsMedia;
class baseMediaData;

namespace Ui {
class BaseTrunsWid;
}

class BaseTrunsWid : public QWidget
{
    Q_OBJECT
public:
    // type: 1 live, 2 on demand, 3 micro-lesson, 4 family education.
    explicit BaseTrunsWid(int type, QWidget* parent = nullptr);
    ~BaseTrunsWid() override;

    // A whole advert reply whose envelope the page has checked.
    void setMediaObject(const QJsonObject& reply);

    // The advert item widget and its advert data, index 0 or 1.
    baseMediaData* item(int index) const;
    TrunsMedia* advert(int index) const;

signals:
    void sendMousePressed(QJsonObject record);

public slots:
    void setPixmapForAll(QPixmap pixmap);

private:
    QString m_detailPath;
    TrunsMedia* m_adverts[2];
    QLabel* m_imgs[2];
    QLabel* m_titles[2];
    Ui::BaseTrunsWid* ui;
};
