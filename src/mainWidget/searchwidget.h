#pragma once
// The search page: the platform's hits for the text typed into the top bar, narrowed by one
// of the course-kind buttons, in a grid of twelve search cards with the pager. It has no
// advert strip and never scrolls itself back up.

#include "listpagebase.h"

class SearchWidget : public ListPageBase
{
    Q_OBJECT
public:
    static constexpr int KindCount = 5;

    explicit SearchWidget(QWidget* parent = nullptr);
    ~SearchWidget() override;

    // The text that the next search request sends as "keyword", unchanged.
    void setKeyword(const QString& keyword);
    QString keyword() const { return m_keyword; }
    void refreshMainWid() override;
    // Posts the search of the kind button; any other object sends nothing.
    void startPost(QObject* filterButton) override;

    myPushButton* kindButton(int index) const { return m_typeButtons[index]; }

    static QString kindStyle(bool selected);

signals:
    // A search card was pressed: its details record, unchanged.
    void sendMousePressed(QJsonObject record);

public slots:
    // The search reply.
    void slotPostFinished(QNetworkReply* reply) override;
    // A kind button was clicked: its hits at the current page number.
    void handleBtnSubject();
    // Relay of a pressed card.
    void onClickedMousePressed(QJsonObject record);
    void handleHeightChanged();

private:
    void initWidget();

    myPushButton* m_typeButtons[KindCount] = {};
    QString m_keyword;
};
