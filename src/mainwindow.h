#pragma once
// The application's main window: the top bar over a stack of eleven pages, the
// navigation between them, the login hand-over, the camera-and-chat window toggles,
// the download records at start and close, and the desktop broadcast through the
// external encoder.

#include "broadcast/broadcastarguments.h"
#include "broadcast/restartbackoff.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <functional>

class AllDetailsWidget;
class AllInfoWidget;
class Camera;
class EncoderRunner;
class FamilyEduWidget;
class HomePageWidget;
class LiveLogin;
class LiveWidget;
class LocalPlayWidget;
class MicroLessonWidget;
class PlayWidget;
class QScrollArea;
class QTimer;
class ScreenSizeSetting;
class SearchWidget;
class TeacherTrainWidget;
class UpdateSoft;
class baseMainWid;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Builds everything, with a login window of its own, before it returns.
    explicit MainWindow(QWidget* parent = nullptr);
    // Takes over login, a login window already on screen, and builds the rest one step per
    // turn of the event loop (the form, then each page, then the wiring and the download
    // records), so that the login window answers the user meanwhile. What needs the whole
    // window (a login, a close) builds what is left first.
    explicit MainWindow(LiveLogin* login, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the login window; the main window stays hidden until a login succeeds.
    void showLogin();
    // Every page and connection is there.
    bool isBuilt() const;
    // Builds what is left at once.
    void finishBuilding();

    // The scroll area of stack page index.
    QScrollArea* scrollAreaOf(int index) const;

    // handleRtmpAll is running (it may run modal dialogs while its caller waits on the
    // stack); broadcastStartReturned() follows when the outermost call has returned.
    bool isInBroadcastStart() const;

signals:
    void broadcastStartReturned();

public slots:
    void handleLoginSuccessed();
    void onClickedBtnHomePage();
    void onClickedBtnLiveMedia();
    void onClickedBtnTeacherTrain();
    void onClickedBtnLiveMoreMedia();
    void onClickedBtnPlayMedia();
    void onClickedBtnMicroLsnMedia();
    void onClickedBtnPlayMoreMedia();
    void onClickedBtnFamilyEdu();
    void onClickedBtnFamilyEduMore();
    void onClickedBtnVideoSession();
    void onClickedBtnPersonInfo();
    void onClickedBtnMySetting();
    void onClickedBtnPersonCache();
    void onClickedBtnPersonSpace();
    void onClickedSearchBtn(QString text);
    void handleDetilesClosed();
    void handleLocalPlayClosed();
    void handleVideoSessionClosed();
    void handleMousePressed(QJsonObject record);
    void handleLiveMousePressed(QJsonObject record);
    void handleLocalPlayPressed(QString filePath);
    // Keeps a capture rectangle (physical pixels) with an even size, on the screen, and
    // writes it to the capture settings when its size is positive.
    void handleSelectedRect(QRect rect);
    void handleRtmp();
    void handleRtmpCamera();
    void handleCancelRtmp();
    void handleCancelRtmpCamera();
    // Starts the desktop broadcast to deskUrl; cameraUrl is not used.
    void handleRtmpAll(QString deskUrl, QString cameraUrl);
    void againConnectRtmpVideo();
    void handleCancelRtmpAll();
    void cameraProcessReadyReadStandardOutput();
    void cameraProcessReadyReadStandardError();
    void cameraProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void handleClickedCamera();
    void handleClickedIChat();

private slots:
    void deleteCameraWid();
    void handleResetMainWid();
    void keyReleaseEvent(QKeyEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;

public:
    void leaveAllMainWid();
    void showPreviousMainWid();
    Camera* getCameraWid();

private:
    MainWindow(LiveLogin* login, QWidget* parent, bool inSteps);
    // The construction, step by step: the form and the processes, the pages one by one, then
    // the connections, the download records and the update checker.
    void buildStep(int step);
    void buildForm();
    void buildPage(int index);
    void wire();
    void buildNextStep();

    struct Switch
    {
        bool skipWhenCurrent = true;
        bool scrollReset = false;
        std::function<void()> before;
        std::function<void()> after;
    };
    void switchTo(baseMainWid* target, int index, const Switch& how);
    void openRecordPage(baseMainWid* target);
    void switchToPersonCentre(int subPage);
    void openDetails(const QJsonObject& record, bool live);
    // The encoder's arguments for the capture area as the settings hold it now (the frame
    // may have been moved since the last start).
    QStringList encoderArguments();

    Ui::MainWindow* ui;

public:
    LiveLogin* m_liveLogin;
    HomePageWidget* m_homePageWid = nullptr;
    SearchWidget* m_searchWid = nullptr;
    LiveWidget* m_liveWid = nullptr;
    TeacherTrainWidget* m_teacherTrainWid = nullptr;
    PlayWidget* m_playWid = nullptr;
    MicroLessonWidget* m_microLessonWid = nullptr;
    FamilyEduWidget* m_familyEduWid = nullptr;
    AllInfoWidget* m_allInfoWid = nullptr;
    AllDetailsWidget* m_allDetilsWid = nullptr;
    LocalPlayWidget* m_localPlayWidget = nullptr;
    UpdateSoft* m_updateSoft = nullptr;
    baseMainWid* m_curMainWid = nullptr;
    baseMainWid* m_preMainWid = nullptr;
    QRect m_selectedRect;
    ScreenSizeSetting* m_screenSizeSetting = nullptr;
    // The desktop broadcast's encoder, and its state under the names the window uses: a
    // broadcast is on, the encoder process, the arguments of its latest start.
    EncoderRunner* m_encoder;
    const bool& m_isRtmp;
    QProcess* m_process;
    bool m_isRtmpCamera = false;
    QProcess* m_cameraProcess = nullptr;
    const QStringList& m_arguments;
    // What the argument list is built from; the area is read again at each start.
    BroadcastArguments::Settings m_broadcast;
    Camera* m_camera = nullptr;
    bool m_isCameraOpen = false;
    bool m_isChatOpen = false;
    // Failures of the encoder and the wait before its next start.
    const RestartBackoff& m_reconnect;
    QTimer* m_restartTimer;
    // The capture-area dialog of a broadcast start is open.
    bool m_isSelectingArea = false;
    // The next construction step to run.
    int m_nextStep = 0;
};

// The one main window, set by its constructor; never cleared.
extern MainWindow* g_mainWindow;
