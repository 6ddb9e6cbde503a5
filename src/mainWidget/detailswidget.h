#pragma once
// The body of the course details page: the course's title, abstract and view count, the
// player for its video or live stream with the three quality buttons, the master teacher's
// preview of the broadcast desktop, the course-work and comments pages (loaded and sized,
// their region kept hidden) and the download hand-over.

#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QWidget>

class MyWebPage;
class MyWebView;
class QPushButton;
class QWebEngineView;
namespace platform {
class ScreenPreview;
}
namespace Ui {
class DetailsWidget;
}

class DetailsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DetailsWidget(QWidget* parent = nullptr);
    ~DetailsWidget() override;

    // Shows a details record: texts, the course-work and comments pages, then playback or
    // the desktop preview.
    void resetDataJson(QJsonObject record);
    // The three quality buttons and the camera button, together.
    void setBtnVideoVisible(bool visible);
    void setQaBrowserVisible(bool visible);
    QString getCourseId() const;

    // The addresses a record leads to (empty when it has none), built from the settings as
    // they are now: each value percent-encoded so that none can add a parameter.
    static QUrl courseWorkUrl(const QString& examId, const QString& userId);
    static QUrl commentsUrl(const QString& courseId, const QString& token);
    // Only a course with an http or https video can be downloaded.
    static bool isDownloadable(const QJsonObject& record);

signals:
    void createDownLoad(QJsonObject record);
    void closeWidget();
    void fixHeightChanged();
    void clickedBtnCamera();
    void clickedBtnIChat();

private slots:
    void handleLsnWebSizeChanged(QSizeF size);
    void handleQaWebLoadFinished(bool ok);
    void handleQaWebSizeChanged(QSizeF size);
    void handleQaWebScrollPosChanged(QPointF pos);
    void handleNewDownload();
    void on_btnLsnWork_clicked();
    void on_btnQa_clicked();
    void on_btnCamera_clicked(bool on);
    void on_btnChat_clicked(bool on);
    void on_btnVideoLow_clicked(bool);
    void on_btnVideoMedium_clicked(bool);
    void on_btnVideoHigh_clicked(bool);

public slots:
    void on_btnClose_clicked();
    // Stops playback and the preview; the player stays.
    void closedPlayer();

private:
    // Plays an address of the platform's when it is a network address (ReplyGuard::isPlayable);
    // any other shows the player's error text and opens nothing.
    void playPlatformAddress(const QString& address);
    void setBtnVideoSelected(QPushButton* button);
    void setTabStyles(QPushButton* on, QPushButton* off);
    // Fixes the heights after the visible tab's content is h high.
    void fixHeights(QWidget* browser, QPushButton* tab, int h);
    void loadCourseWork();
    void loadComments();
    // Loads url into view; an empty url clears a view that holds a page.
    void loadOrClear(QWebEngineView* view, const QUrl& url);
    void startPlayback();
    void startPreview();

    QString m_video;
    QString m_desktopHigh;
    QString m_desktopMedium;
    QString m_desktopLow;
    QString m_isLiveWidget;
    QString m_examId;
    QString m_id;
    QJsonObject m_dataJson;
    Ui::DetailsWidget* ui;
    MyWebView* m_lsnWebView = nullptr;
    MyWebPage* m_lsnWebPage = nullptr;
    MyWebView* m_qaWebView = nullptr;
    MyWebPage* m_qaWebPage = nullptr;
    // Stands for the desktop-capture camera and its viewfinder: exists while the master
    // teacher's preview runs.
    platform::ScreenPreview* m_screenView = nullptr;
};
