#pragma once
// The search page: the platform's hits for the text typed into the top bar. Its
// course-kind buttons and card grid come with the page itself.

#include "listpagebase.h"

class SearchWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit SearchWidget(QWidget* parent = nullptr);
    ~SearchWidget() override;

    // The text that the next search request sends as "keyword".
    void setKeyword(const QString& keyword);
    void refreshMainWid() override;
    // Posts the search of the kind button (null: all kinds) at m_pageNow.
    void startPost(QObject* filterButton) override;

public slots:
    // A search reply fills the page without scrolling it back up.
    void slotPostFinished(QNetworkReply* reply) override;

private:
    QString m_keyword;
};
