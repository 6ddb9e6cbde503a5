#pragma once
// Contents widget of a page's scroll area: the background picture (1200 x 530) scaled to
// the widget's width as its top border; reports every resize.

#include <QWidget>

class BaseBackgroundWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BaseBackgroundWidget(QWidget* parent = nullptr);
    ~BaseBackgroundWidget() override;

signals:
    void windowSizeChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
