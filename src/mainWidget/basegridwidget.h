#pragma once
// What the card grids of the catalogue pages share: twelve cards in three rows of four, made
// once and refilled from each list reply, the padding of the last row, the height rule and
// the relay of a pressed card's details record.
//
// A grid class builds its form (rows horizontalLayout .. horizontalLayout_3, cards widget_1 ..
// widget_12 of its card class) and hands both to adoptCards(); the card class needs a
// constructor taking the parent, resetMeidaData(const QJsonObject&) and the signal
// clickMousePressed(QJsonObject).

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;

class BaseGridWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxCards = 12;
    static constexpr int RowHeight = 270;

    ~BaseGridWidget() override;

    // Shows the first twelve records of items (an element that is no object leaves its card
    // hidden), pads the last row, fixes the height at 270 per used row and emits
    // fixHeightChanged().
    void setData(QJsonArray items);

    QWidget* card(int index) const { return m_cards.value(index); }
    int placeholderCount() const { return m_placeholders.size(); }

signals:
    void sendMousePressed(QJsonObject record);
    void fixHeightChanged();

public slots:
    void onClickedMousePressed(QJsonObject record);

protected:
    explicit BaseGridWidget(QWidget* parent);

    template <class Card>
    void adoptCards(const QList<QHBoxLayout*>& rows, const QList<Card*>& cards)
    {
        QList<QWidget*> widgets;
        for (Card* card : cards)
            widgets.append(card);
        adoptWidgets(rows, widgets,
                     [](QWidget* w, const QJsonObject& record) { static_cast<Card*>(w)->resetMeidaData(record); });
    }

private:
    void adoptWidgets(const QList<QHBoxLayout*>& rows, const QList<QWidget*>& cards,
                      std::function<void(QWidget*, const QJsonObject&)> fill);

    QList<QWidget*> m_cards;
    QList<QWidget*> m_placeholders;
    QList<QHBoxLayout*> m_rows;
    std::function<void(QWidget*, const QJsonObject&)> m_fill;
};
