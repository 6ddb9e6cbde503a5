#pragma once
// The advert carousel at the top of the home page: a 1000 x 332 panel whose large picture
// steps through the first four adverts every three seconds, beside four small pictures of
// adverts five to eight. A click on an advert posts the live course detail request for its
// link and emits the live details record; for the course's own teacher the main window first
// starts the desktop broadcast (startRtmpVideo, a direct connection to handleRtmpAll).

#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QString>
#include <QWidget>

class PostDataJson;
class QLabel;
class QNetworkReply;
class QTimer;
class TrunsMedia;

namespace Ui {
class TrunsWidget;
}

class TrunsWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kItems = 8;
    static constexpr int kStepMs = 3000;

    explicit TrunsWidget(QWidget* parent = nullptr);
    ~TrunsWidget() override;

    // Fills the carousel from a whole advert reply whose envelope the caller has checked.
    // Places the reply holds no advert for are left empty and take no clicks.
    void setMediaObject(QJsonObject reply);
    // Posts the live course detail request for an advert link (nothing for an empty link).
    void startPostDetail(const QString& link);

    // The place shown in the large area (0 to 3).
    int currentIndex() const { return m_index; }

signals:
    void clickMousePressed(QJsonObject record);
    void startRtmpVideo(QString deskUrl, QString cameraUrl);

public slots:
    void setPixmapForAll(QPixmap pixmap);
    void handleTrunsPix();
    virtual void slotPostUrlFinished(QNetworkReply* reply);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The large area shows the picture and caption of the place at the rotation index.
    void showCurrent();
    // The rotation runs while the carousel is shown and has two or more large places to step through.
    void updateTimer();
    int filledLargePlaces() const;
    int itemAt(const QPoint& pos) const;

    TrunsMedia* m_items[kItems] = {};
    QLabel* m_pictureLabels[kItems] = {};
    QLabel* m_captionLabels[kItems] = {};
    QPixmap m_pixmaps[kItems];
    QString m_captions[kItems];
    QTimer* m_timer = nullptr;
    int m_index = 0;
    PostDataJson* m_postDetail = nullptr;
    // Detail requests whose reply (and so whose cursor pop) is still to come.
    int m_pendingDetails = 0;
    Ui::TrunsWidget* ui;
};
