/*
 * Backs the catalogue card grids. adoptWidgets takes a form's rows and cards once and wires each
 * card's press to the sendMousePressed relay. setData then hides the cards, drops the previous
 * reply's placeholders, refills up to twelve cards through the fill function, pads the last used
 * row with transparent placeholders and fixes the height.
 */
#include "basegridwidget.h"

#include "constants.h"

#include <QHBoxLayout>

namespace {
const int CardsPerRow = 4;
const int InitialHeight = 30;
}

BaseGridWidget::BaseGridWidget(QWidget* parent)
    : QWidget(parent)
{
}

BaseGridWidget::~BaseGridWidget() = default;

void BaseGridWidget::adoptWidgets(const QList<QHBoxLayout*>& rows, const QList<QWidget*>& cards,
                                  std::function<void(QWidget*, const QJsonObject&)> fill)
{
    m_rows = rows;
    m_cards = cards;
    m_fill = std::move(fill);
    for (QWidget* card : qAsConst(m_cards))
        connect(card, SIGNAL(clickMousePressed(QJsonObject)), this, SLOT(onClickedMousePressed(QJsonObject)));
    // Before the first reply the grid shows no card and stays 30 pixels high.
    setFixedHeight(InitialHeight);
}

void BaseGridWidget::setData(QJsonArray items)
{
    for (QWidget* card : qAsConst(m_cards))
        card->hide();
    // Released later: a placeholder may still be in the middle of an event.
    while (!m_placeholders.isEmpty())
        m_placeholders.takeLast()->deleteLater();

    const int count = std::min(int(items.size()), int(m_cards.size()));
    for (int i = 0; i < count; ++i) {
        const QJsonValue item = items.at(i);
        if (!item.isObject())
            continue;
        m_fill(m_cards.at(i), item.toObject());
        m_cards.at(i)->show();
    }

    // Padding counts every card slot taken, even one left hidden for a non-object element. For
    // example, 5 records give padded 8, three placeholders go into row index 1, and the height
    // becomes 8 / 4 * 270 = 540. Zero records add no placeholder and give height 0.
    int padded = count;
    while (padded % CardsPerRow != 0) {
        auto* placeholder = new QWidget;
        placeholder->setFixedSize(GRID_CELL_SIZE);
        placeholder->setStyleSheet(
            QStringLiteral("QWidget{background-color:transparent;border-image: url();border-top:0px solid;}"));
        m_placeholders.append(placeholder);
        m_rows.at(padded / CardsPerRow)->addWidget(placeholder);
        ++padded;
    }

    setFixedHeight(padded / CardsPerRow * RowHeight);
    emit fixHeightChanged();
}

void BaseGridWidget::onClickedMousePressed(QJsonObject record)
{
    emit sendMousePressed(record);
}
