#pragma once
// The base of every course card and advert item: a white tile that, when pressed, posts the
// course detail request under the busy cursor; the reply handler of the derived class turns
// the reply into a details record and emits clickMousePressed().

#include "absFiles/basewidget.h"

#include <QJsonObject>
#include <QString>

class PostDataJson;
class QNetworkReply;

class BaseMediaWidget : public baseWidget
{
    Q_OBJECT
public:
    explicit BaseMediaWidget(QWidget* parent = nullptr);
    ~BaseMediaWidget() override;

    // The complete detail URL (used when no detail target is set).
    void setDetailUrl(const QString& url);
    // The detail request goes to the server base URL, read at the press, + path + the
    // percent-encoded id. An empty path clears the target.
    void setDetailTarget(const QString& path, const QString& courseId);
    // The URL the next press posts to; empty: a press sends nothing.
    QString detailUrl() const;
    void setRequestBody(const QJsonObject& body);

    QString title() const { return m_title; }
    QString videoUrl() const { return m_videoUrl; }

    // Posts the detail request as a press does (busy cursor included); false when the card
    // has no detail URL and nothing went out.
    bool startPostDetail();

signals:
    void clickMousePressed(QJsonObject record);

public slots:
    virtual void slotPostUrlFinished(QNetworkReply* reply);

protected:
    void mousePressEvent(QMouseEvent* event) override;

    QString m_videoUrl;
    QString m_title;
    PostDataJson* m_postDetail;
    QString m_detailUrl;
    QJsonObject m_requestBody;

private:
    QString m_detailPath;
    QString m_detailId;
};
