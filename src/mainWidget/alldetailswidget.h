#pragma once
// The course details page. The player, the course-work and question-and-answer views and
// the course's texts come with the page itself; here it keeps the record shown, its own
// close, camera and chat buttons and the three stream-quality buttons.

#include "basemainwid.h"

#include <QJsonObject>

class QPushButton;
class QWidget;
class QtAVPlayWidget;
namespace platform {
class ScreenPreview;
}

class AllDetailsWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit AllDetailsWidget(QWidget* parent = nullptr);
    ~AllDetailsWidget() override;

    void refreshMainWid() override;
    void leaveMainWid() override;

    // Shows a details record.
    void resetDataJson(QJsonObject record);
    // The three quality buttons and the camera button.
    void setBtnVideoVisible(bool visible);
    void setQaBrowserVisible(bool visible);
    // Stops the page's playback and releases the desktop preview; safe when nothing plays.
    void closedPlayer();
    // "id" of the record shown last; empty before the first.
    QString getCourseId() const;

signals:
    void newDownLoadWid(QJsonObject record);
    void closeWidget();
    void clickedBtnCamera();
    void clickedBtnIChat();

private slots:
    // The player's download button.
    void handleNewDownload();

private:
    QPushButton* makeButton(const QString& text, const char* name);
    void releaseScreenView();

    QJsonObject m_dataJson;
    QPushButton* m_btnClose;
    QPushButton* m_btnCamera;
    QPushButton* m_btnIChat;
    QPushButton* m_btnHigh;
    QPushButton* m_btnMedium;
    QPushButton* m_btnLow;
    QWidget* m_qaBrowser;
    QtAVPlayWidget* m_playWid;
    // The course's teacher sees the broadcast desktop here instead of the player.
    platform::ScreenPreview* m_screenView = nullptr;
};
