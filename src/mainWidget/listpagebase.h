#pragma once
// What the catalogue, search and teacher-training pages have in common: the list request
// of the current filter at the current page (after the advert request on the first page
// of all courses), the paging state of the reply, and the page-height rule.

#include "basemainwid.h"

#include <QJsonObject>

class ListPageBase : public baseMainWid
{
    Q_OBJECT
public:
    // listPath: the page's list request; advertPath: its advert request, empty for none.
    ListPageBase(QWidget* parent, const QString& listPath, const QString& advertPath);
    ~ListPageBase() override;

    void refreshMainWid() override;
    // Posts the list request of the filter button (null: all) at m_pageNow.
    void startPost(QObject* filterButton) override;

signals:
    void sendMousePressed(QJsonObject record);

public slots:
    void slotPostFinished(QNetworkReply* reply) override;
    void handleHeightChanged();

protected:
    // Posts body to the page's list path.
    void postList(const QJsonObject& body);

private slots:
    void slotAdvertFinished(QNetworkReply* reply);

private:
    QString m_listPath;
    QString m_advertPath;
    PostDataJson* m_advertPost = nullptr;
};
