#pragma once
// A course card's face: the picture, the title, the teacher, the count and the date, and the
// picture fetch. The live card and the on-demand, micro-lesson, family-education and search
// cards build on it; the latter four also share the detail reply handling here.

#include "basemediawidget.h"

#include <QJsonValue>

class PictureDecoder;
class PostDataUrlencoded;
class QLabel;
class QPixmap;
class QTextBrowser;

class CourseMediaWidget : public BaseMediaWidget
{
    Q_OBJECT
public:
    enum Face { WithTeacher, WithoutTeacher };
    ~CourseMediaWidget() override;

    // The date text of a create_dateline value (seconds since the epoch as decimal text; 0
    // otherwise) in local time, "MM/dd hh:mm".
    static QString dateText(const QJsonValue& dateline);

public slots:
    // The picture reply: the card shows the picture once it is decoded.
    virtual void slotPostFinished(QNetworkReply* reply);
    // The detail reply of the non-live cards: the details record of their key prefix.
    void slotPostUrlFinished(QNetworkReply* reply) override;

protected:
    // WithoutTeacher: the family-education face, at least 241 x 214, whose one row of facts
    // holds the view icon and date on the left and the date icon and count on the right.
    CourseMediaWidget(QWidget* parent, Face face);

    // Fills the face and the members common to all cards, then fetches the picture.
    void showCourse(const QString& title, const QString& teacher, const QString& count,
                    const QJsonValue& dateline, const QString& imgUrl, const QString& video);
    virtual void startPostImg();

    PostDataUrlencoded* m_postImg;
    PictureDecoder* m_pictureDecoder;
    QPixmap* m_pixmap;
    QLabel* m_imgLabel;
    QTextBrowser* m_titleBox;
    QLabel* m_teacherIcon = nullptr;
    QLabel* m_teacherName = nullptr;
    QLabel* m_dateIcon;
    QLabel* m_countText;
    QLabel* m_viewIcon;
    QLabel* m_dateText;
    QLabel* m_info;
    // The record key prefix of the detail reply ("dc_", "mc_", "he_" or "" for a hit).
    QString m_recordPrefix;

private:
    QString m_imgUrl;
};
