#pragma once
// Page background: a light grey style-sheet background that derived widgets may replace,
// painted through the style so that style-sheet backgrounds and borders show.

#include <QWidget>

class baseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit baseWidget(QWidget* parent = nullptr);
    ~baseWidget() override;

signals:
    void releaseMouseEvent();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
