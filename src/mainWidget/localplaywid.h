#pragma once
// The panel of the local playback page: a black title bar, a close button and the embedded
// player, whose download button is hidden.

#include <QString>
#include <QWidget>

namespace Ui {
class LocalPlayWid;
}
class QtAVPlayWidget;

class LocalPlayWid : public QWidget
{
    Q_OBJECT
public:
    explicit LocalPlayWid(QWidget* parent = nullptr);
    ~LocalPlayWid() override;

    // Keeps the path and plays it when it is not empty.
    void playFile(QString path);
    QString path() const { return m_path; }
    QtAVPlayWidget* player() const;

public slots:
    // Stops the player when it plays.
    void closedPlayer();

signals:
    void closeWidget();

private slots:
    void on_btnClose_clicked();

private:
    Ui::LocalPlayWid* ui;
    QString m_path;
};
