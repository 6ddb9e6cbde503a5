#pragma once
// The personal centre's form: a header with the signed-in user's avatar and names, a column
// of side buttons and six sub-pages (personal web space, messages, the download list,
// personal information, settings, about).
//
// The settings sub-page holds what the desktop broadcast and the camera window read: the
// system-sound and microphone boxes, the microphone and camera lists (refilled from the
// system each time they open), the capture size and the output scale, each written to the
// product registry key as soon as it changes; and the change of the user's password.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace Ui {
class MySetting;
}
class DownLoadWidget;
class MyWebPage;
class MyWebView;
class PostDataJson;
class QNetworkReply;

class MySetting : public QWidget
{
    Q_OBJECT
public:
    explicit MySetting(QWidget* parent = nullptr);
    ~MySetting() override;

    // Refreshes the header and the personal web space view, then opens sub-page index (0 to 4;
    // any other index keeps the current sub-page).
    void setCurBtn(int index);
    void resetBtnStyle();

    // Refills the microphone list; the current microphone's name, empty when there is none.
    // A checked microphone that has gone since the list was last filled is reported once.
    QString getMicName();
    bool isMicChecked() const;
    bool isVirMicChecked() const;

    // Fills the capture-size list: "全屏", the presets from firstPreset on, "自定义".
    void initScreenSizeCbobox(int firstPreset);
    // The first preset a screen of that width is offered (6: none).
    static int firstPresetIndex(int screenWidth);

    // The personal web space of the signed-in user, on the current server.
    static QUrl personalSpaceUrl();
    // The address as a log line may show it: without the token's value.
    static QString loggable(const QUrl& address);

    // The download rows shown now (the visible ones and a few beyond), top first.
    QList<DownLoadWidget*> downloadRows();
    // The downloads listed, and the row of the one at index (0 on top), scrolled into view.
    int downloadCount() const;
    DownLoadWidget* downloadRow(int index);

signals:
    void sendLocalPlay(QString fileInfo);
    void currentMicChanged(QString mic);
    void currentCameraChanged(QString camera);

private slots:
    void on_btnMySpace_clicked();
    void on_btnMyMessage_clicked();
    void on_btnMyCache_clicked();
    void on_btnMyInfo_clicked();
    void on_btnMySet_clicked();
    void on_btnMyAboutUs_clicked();
    void on_btnSave_clicked();
    void resetMicCbobox();
    void resetCameraCbobox();
    virtual void slotPostResetPwdFinished(QNetworkReply* reply);
    void on_comboBox_mic_currentIndexChanged(QString text);
    void on_comboBox_camera_currentIndexChanged(QString text);
    void onComboBox_screen_sizeCurrentTextChanged(QString text);
    void on_comboBox_scale_screen_size_currentIndexChanged(int index);
    // The download records could not be written (the first time in this session).
    void showRecordsNotWritten(QString path, QString reason);

public slots:
    void slotAddDownloadWid(QJsonObject jsonObj);
    void slotAddBeforeDownWid(QJsonObject jsonObj);
    void resetMicReg(QString text);
    void resetCameraReg(QString text);

private:
    void openSubPage(int index);
    void loadPersonalSpace();
    void showAvatar();
    void restoreCaptureSettings();

    Ui::MySetting* ui;
    PostDataJson* m_resetPwdPost;
    MyWebView* m_spaceView = nullptr;
    MyWebPage* m_spacePage = nullptr;
};
