#pragma once
// Event filter that each player widget installs on itself; it lets every event pass.

#include <QObject>

class QWidget;

class WindowEventFilter : public QObject
{
    Q_OBJECT
public:
    explicit WindowEventFilter(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void fullscreenChanged();

private:
    QWidget* m_window;
};
