#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "alldetailswidget.h"
#include "allinfowidget.h"
#include "broadcastarguments.h"
#include "broadcaststart.h"
#include "camera.h"
#include "configdata.h"
#include "constants.h"
#include "encoderrunner.h"
#include "familyeduwidget.h"
#include "homepagewidget.h"
#include "livelogin.h"
#include "livewidget.h"
#include "localplaywidget.h"
#include "logprefix.h"
#include "microlessonwidget.h"
#include "platform/captureinputs.h"
#include "platform/childprocess.h"
#include "platform/registry.h"
#include "playwidget.h"
#include "screenshoot.h"
#include "screensizesetting.h"
#include "searchwidget.h"
#include "settingdata.h"
#include "teachertrainwidget.h"
#include "updatesoft.h"
#include "userdata.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

MainWindow* g_mainWindow = nullptr;

namespace {

QGridLayout* contentsLayout(QWidget* contents, int index)
{
    auto* layout = new QGridLayout(contents);
    layout->setObjectName(QStringLiteral("gridLayout_%1").arg(index + 1));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

template<typename Page>
Page* addPage(QWidget* contents, int index, const char* name)
{
    QGridLayout* layout = contentsLayout(contents, index);
    auto* page = new Page(contents);
    page->setObjectName(QLatin1String(name));
    layout->addWidget(page, 0, 0);
    return page;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_liveLogin(new LiveLogin())
    , m_encoder(new EncoderRunner(this))
    , m_isRtmp(m_encoder->activeFlag())
    , m_process(m_encoder->process())
    , m_arguments(m_encoder->arguments())
    , m_reconnect(m_encoder->backoff())
    , m_restartTimer(m_encoder->restartTimer())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/resources/icon_velmora.ico")));
    setWindowTitle(APP_TITLE);
    g_mainWindow = this;
    BroadcastStart::instance()->setTarget(this);
    connect(BroadcastStart::instance(), &BroadcastStart::returned, this, &MainWindow::broadcastStartReturned);

    connect(m_encoder, &EncoderRunner::repeatedFailures, this,
            [this] { QMessageBox::about(this, tr("提示"), tr("网络异常")); });

    // The first broadcast then knows the sound server's default sink without asking.
    platform::CaptureInputs::refreshDefaultSink();

    m_cameraProcess = new platform::ChildProcess(this);
    connect(m_cameraProcess, SIGNAL(readyReadStandardOutput()), this, SLOT(cameraProcessReadyReadStandardOutput()));
    connect(m_cameraProcess, SIGNAL(readyReadStandardError()), this, SLOT(cameraProcessReadyReadStandardError()));
    connect(m_cameraProcess, SIGNAL(finished(int,QProcess::ExitStatus)), this,
            SLOT(cameraProcessFinished(int,QProcess::ExitStatus)));

    connect(m_liveLogin, SIGNAL(loginSuccessed()), this, SLOT(handleLoginSuccessed()));

    m_homePageWid = addPage<HomePageWidget>(ui->scrollAreaWidgetContents, 0, "m_homePageWid");
    m_liveWid = addPage<LiveWidget>(ui->scrollAreaWidgetContents_2, 1, "m_liveWid");
    m_playWid = addPage<PlayWidget>(ui->scrollAreaWidgetContents_3, 2, "m_playWid");
    m_microLessonWid = addPage<MicroLessonWidget>(ui->scrollAreaWidgetContents_4, 3, "m_microLessonWid");
    m_familyEduWid = addPage<FamilyEduWidget>(ui->scrollAreaWidgetContents_5, 4, "m_familyEduWid");
    m_allInfoWid = addPage<AllInfoWidget>(ui->scrollAreaWidgetContents_6, 5, "m_allInfoWid");
    m_allDetilsWid = addPage<AllDetailsWidget>(ui->scrollAreaWidgetContents_7, 6, "m_allDetilsWid");
    m_searchWid = addPage<SearchWidget>(ui->scrollAreaWidgetContents_8, 7, "m_searchWid");
    m_localPlayWidget = addPage<LocalPlayWidget>(ui->scrollAreaWidgetContents_9, 8, "m_localPlayWidget");
    contentsLayout(ui->scrollAreaWidgetContents_10, 9);
    m_teacherTrainWid = addPage<TeacherTrainWidget>(ui->scrollAreaWidgetContents_11, 10, "m_teacherTrainWid");

    m_curMainWid = m_homePageWid;
    hide();

    TopWidgets* top = ui->m_topwid;
    connect(top, SIGNAL(clickedBtnHomePage()), this, SLOT(onClickedBtnHomePage()));
    connect(top, SIGNAL(clickedBtnLiveMedia()), this, SLOT(onClickedBtnLiveMedia()));
    connect(top, SIGNAL(clickedBtnPlayMedia()), this, SLOT(onClickedBtnPlayMedia()));
    connect(top, SIGNAL(clickedBtnMicroLsnMedia()), this, SLOT(onClickedBtnMicroLsnMedia()));
    connect(top, SIGNAL(clickedBtnFamilyEdu()), this, SLOT(onClickedBtnFamilyEdu()));
    connect(top, SIGNAL(clickedBtnVideoSession()), this, SLOT(onClickedBtnVideoSession()));
    connect(top, SIGNAL(clickedBtnPersonInfo()), this, SLOT(onClickedBtnPersonInfo()));
    connect(top, SIGNAL(clickedbtnMySetting()), this, SLOT(onClickedBtnMySetting()));
    connect(top, SIGNAL(clickedBtnLogout()), this, SLOT(close()));
    connect(top, SIGNAL(clickedBtnPersonCache()), this, SLOT(onClickedBtnPersonCache()));
    connect(top, SIGNAL(clickedBtnPersonSpace()), this, SLOT(onClickedBtnPersonSpace()));
    connect(top, SIGNAL(clickedBtnSearch(QString)), this, SLOT(onClickedSearchBtn(QString)));
    connect(top, SIGNAL(clickedBtnCancelRtmp()), this, SLOT(handleCancelRtmpAll()));
    connect(top, SIGNAL(clickedBtnTeacherTrain()), this, SLOT(onClickedBtnTeacherTrain()));

    connect(m_homePageWid, SIGNAL(clickBtnMoreLive()), this, SLOT(onClickedBtnLiveMoreMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreDemand()), this, SLOT(onClickedBtnPlayMoreMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreFamilyEdu()), this, SLOT(onClickedBtnFamilyEduMore()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreLive()), top, SLOT(onClickLiveMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreDemand()), top, SLOT(onClickPlayMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreFamilyEdu()), top, SLOT(onClickFamilyEdu()));
    connect(m_homePageWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_homePageWid, SIGNAL(sendLiveMousePressed(QJsonObject)), this,
            SLOT(handleLiveMousePressed(QJsonObject)));

    connect(m_liveWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleLiveMousePressed(QJsonObject)));
    connect(m_teacherTrainWid, SIGNAL(sendMousePressed(QJsonObject)), this,
            SLOT(handleLiveMousePressed(QJsonObject)));
    connect(m_searchWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_playWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_microLessonWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_familyEduWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));

    connect(m_allDetilsWid, SIGNAL(newDownLoadWid(QJsonObject)), m_allInfoWid,
            SLOT(handleNewDownload(QJsonObject)));
    connect(m_allDetilsWid, SIGNAL(closeWidget()), this, SLOT(handleDetilesClosed()));
    connect(m_allDetilsWid, SIGNAL(clickedBtnCamera()), this, SLOT(handleClickedCamera()));
    connect(m_allDetilsWid, SIGNAL(clickedBtnIChat()), this, SLOT(handleClickedIChat()));
    connect(m_allInfoWid, SIGNAL(sendLocalPlay(QString)), this, SLOT(handleLocalPlayPressed(QString)));
    connect(m_localPlayWidget, SIGNAL(closeWidget()), this, SLOT(handleLocalPlayClosed()));

    connect(ui->scrollAreaWidgetContents_2, SIGNAL(windowSizeChanged()), m_liveWid, SLOT(handleHeightChanged()));
    connect(ui->scrollAreaWidgetContents_3, SIGNAL(windowSizeChanged()), m_playWid, SLOT(handleHeightChanged()));
    connect(ui->scrollAreaWidgetContents_4, SIGNAL(windowSizeChanged()), m_microLessonWid,
            SLOT(handleHeightChanged()));
    connect(ui->scrollAreaWidgetContents_5, SIGNAL(windowSizeChanged()), m_familyEduWid,
            SLOT(handleHeightChanged()));
    connect(ui->scrollAreaWidgetContents_8, SIGNAL(windowSizeChanged()), m_searchWid, SLOT(handleHeightChanged()));

    ConfigData* records = ConfigData::getInstance();
    records->loadConfig();
    const QJsonArray restored = records->getConfigData();
    for (const QJsonValue& record : restored)
        m_allInfoWid->handleAddBeforeDownWid(record.toObject());
    if (!records->unreadableCopy().isEmpty()) {
        // Told once, without holding up the start: the records are lost, the copy is not.
        auto* notice = new QMessageBox(QMessageBox::Warning, APP_TITLE,
                                       QStringLiteral("下载记录无法读取，原文件已另存为：\n%1")
                                           .arg(QDir::toNativeSeparators(records->unreadableCopy())),
                                       QMessageBox::Ok, this);
        notice->setObjectName(QStringLiteral("unreadableRecordsNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setWindowModality(Qt::NonModal);
        QTimer::singleShot(0, notice, &QWidget::show);
    }

    m_isCameraOpen = false;
    m_isChatOpen = false;

    m_updateSoft = new UpdateSoft(this);
    connect(top, SIGNAL(clickedBtnUpdateSoft()), m_updateSoft, SLOT(startPostUrl()));

    connect(m_liveWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_playWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_microLessonWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_teacherTrainWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_familyEduWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
}

MainWindow::~MainWindow()
{
    handleCancelRtmpAll();
    delete m_liveLogin;
    delete ui;
}

void MainWindow::showLogin()
{
    m_liveLogin->show();
}

bool MainWindow::isInBroadcastStart() const
{
    return BroadcastStart::instance()->isRunning();
}

QScrollArea* MainWindow::scrollAreaOf(int index) const
{
    QScrollArea* const areas[] = {ui->scrollArea,   ui->scrollArea_2, ui->scrollArea_3, ui->scrollArea_4,
                                  ui->scrollArea_5, ui->scrollArea_6, ui->scrollArea_7, ui->scrollArea_8,
                                  ui->scrollArea_9, ui->scrollArea_10, ui->scrollArea_11};
    return index >= 0 && index < int(std::size(areas)) ? areas[index] : nullptr;
}

// ---- navigation ----

void MainWindow::leaveAllMainWid()
{
    for (baseMainWid* page : std::initializer_list<baseMainWid*>{m_homePageWid, m_liveWid, m_playWid,
                                                                 m_microLessonWid, m_familyEduWid, m_allInfoWid})
        page->leaveMainWid();
    m_allDetilsWid->leaveMainWid();
    m_allDetilsWid->closedPlayer();
    m_localPlayWidget->leaveMainWid();
    m_localPlayWidget->closedPlayer();
    m_teacherTrainWid->leaveMainWid();
}

void MainWindow::switchTo(baseMainWid* target, int index, const Switch& how)
{
    if (how.skipWhenCurrent && target == m_curMainWid)
        return;
    leaveAllMainWid();
    if (how.scrollReset)
        scrollAreaOf(index)->verticalScrollBar()->setValue(0);
    if (how.before)
        how.before();
    target->loadMainWid();
    if (how.after)
        how.after();
    ui->stackedWidget->setCurrentIndex(index);
    m_curMainWid = target;
}

void MainWindow::openRecordPage(baseMainWid* target)
{
    // Opening another course or file from the details or local playback page keeps the
    // page that those pages go back to.
    if (m_curMainWid != m_allDetilsWid && m_curMainWid != m_localPlayWidget)
        m_preMainWid = m_curMainWid;
    m_curMainWid = target;
}

void MainWindow::onClickedBtnHomePage()
{
    switchTo(m_homePageWid, 0, {});
}

void MainWindow::onClickedBtnLiveMedia()
{
    switchTo(m_liveWid, 1, {});
}

void MainWindow::onClickedBtnTeacherTrain()
{
    LOG_DEBUG << "onClickedBtnTeacherTrain";
    switchTo(m_teacherTrainWid, 10, {});
}

void MainWindow::onClickedBtnLiveMoreMedia()
{
    switchTo(m_liveWid, 1, {true, true, [this] { m_liveWid->resetToAll(); }, {}});
}

void MainWindow::onClickedBtnPlayMedia()
{
    switchTo(m_playWid, 2, {});
}

void MainWindow::onClickedBtnMicroLsnMedia()
{
    switchTo(m_microLessonWid, 3, {});
}

void MainWindow::onClickedBtnPlayMoreMedia()
{
    switchTo(m_playWid, 2, {true, true, [this] { m_playWid->resetToAll(); }, {}});
}

void MainWindow::onClickedBtnFamilyEdu()
{
    switchTo(m_familyEduWid, 4, {});
}

void MainWindow::onClickedBtnFamilyEduMore()
{
    switchTo(m_familyEduWid, 4, {true, true, {}, [this] { m_familyEduWid->resetToAll(); }});
}

void MainWindow::onClickedBtnVideoSession() {}

void MainWindow::switchToPersonCentre(int subPage)
{
    switchTo(m_allInfoWid, 5, {false, true, [this, subPage] { m_allInfoWid->m_curBtnIndex = subPage; }, {}});
}

void MainWindow::onClickedBtnPersonInfo()
{
    switchToPersonCentre(3);
}

void MainWindow::onClickedBtnMySetting()
{
    switchToPersonCentre(4);
}

void MainWindow::onClickedBtnPersonCache()
{
    switchToPersonCentre(2);
}

void MainWindow::onClickedBtnPersonSpace()
{
    switchToPersonCentre(0);
}

void MainWindow::onClickedSearchBtn(QString text)
{
    switchTo(m_searchWid, 7, {false, true, [this, text] { m_searchWid->setKeyword(text); }, {}});
}

void MainWindow::openDetails(const QJsonObject& record, bool live)
{
    switchTo(m_allDetilsWid, 6, {false, true, [this, record, live] {
                                     openRecordPage(m_allDetilsWid);
                                     m_allDetilsWid->setQaBrowserVisible(live);
                                     m_allDetilsWid->setBtnVideoVisible(live);
                                     m_allDetilsWid->resetDataJson(record);
                                 },
                                 {}});
}

void MainWindow::handleMousePressed(QJsonObject record)
{
    openDetails(record, false);
}

void MainWindow::handleLiveMousePressed(QJsonObject record)
{
    openDetails(record, true);
}

void MainWindow::handleLocalPlayPressed(QString filePath)
{
    switchTo(m_localPlayWidget, 8, {false, true, [this, filePath] {
                                        openRecordPage(m_localPlayWidget);
                                        m_localPlayWidget->playLocalFile(filePath);
                                    },
                                    {}});
}

void MainWindow::showPreviousMainWid()
{
    const std::pair<baseMainWid*, int> pages[] = {{m_homePageWid, 0}, {m_liveWid, 1},   {m_playWid, 2},
                                                  {m_microLessonWid, 3}, {m_familyEduWid, 4}, {m_allInfoWid, 5},
                                                  {m_searchWid, 7}};
    for (const auto& [page, index] : pages) {
        if (page == m_preMainWid) {
            ui->stackedWidget->setCurrentIndex(index);
            m_curMainWid = m_preMainWid;
            return;
        }
    }
}

void MainWindow::handleDetilesClosed()
{
    showPreviousMainWid();
}

void MainWindow::handleLocalPlayClosed()
{
    LOG_DEBUG << "handleLocalPlayClosed";
    showPreviousMainWid();
}

void MainWindow::handleVideoSessionClosed()
{
    LOG_DEBUG << "handleVideoSessionClosed";
    showPreviousMainWid();
}

void MainWindow::handleLoginSuccessed()
{
    UserData* user = UserData::getInstance();
    ui->m_topwid->setUserName(user->m_userRealname);
    ui->m_topwid->setUserHeadImg(user->m_userPixmap ? *user->m_userPixmap : QPixmap());
    ui->m_topwid->setUserRole(user->m_roleFlag);
    m_liveLogin->hide();
    show();
    m_homePageWid->loadMainWid();
}

void MainWindow::handleResetMainWid()
{
    QObject* from = sender();
    int index = -1;
    if (qobject_cast<FamilyEduWidget*>(from)) {
        LOG_DEBUG << "FamilyEduWidget";
        index = 4;
    } else if (qobject_cast<LiveWidget*>(from)) {
        LOG_DEBUG << "LiveWidget";
        index = 1;
    } else if (qobject_cast<MicroLessonWidget*>(from)) {
        LOG_DEBUG << "MicroLessonWidget";
        index = 3;
    } else if (qobject_cast<TeacherTrainWidget*>(from)) {
        LOG_DEBUG << "TeacherTrainWidget";
        index = 10;
    } else if (qobject_cast<PlayWidget*>(from)) {
        LOG_DEBUG << "PlayWidget";
        index = 2;
    }
    if (index >= 0)
        scrollAreaOf(index)->verticalScrollBar()->setValue(0);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
}

// ---- camera and chat ----

Camera* MainWindow::getCameraWid()
{
    if (!m_camera) {
        m_camera = new Camera();
        connect(m_camera, SIGNAL(clickedClosed()), this, SLOT(deleteCameraWid()));
    }
    return m_camera;
}

void MainWindow::handleClickedCamera()
{
    if (!m_isCameraOpen) {
        getCameraWid()->startCamera();
    } else if (m_camera) {
        m_camera->stopCamera();
        if (m_camera->isHidden()) {
            delete m_camera;
            m_camera = nullptr;
        }
    }
    m_isCameraOpen = !m_isCameraOpen;
}

void MainWindow::handleClickedIChat()
{
    if (m_isChatOpen) {
        if (m_camera) {
            m_camera->closeChat();
            if (m_camera->isHidden()) {
                delete m_camera;
                m_camera = nullptr;
            }
        }
    } else {
        Camera* camera = getCameraWid();
        const QString id = m_allDetilsWid->getCourseId();
        if (!id.isEmpty())
            camera->openChat(id);
    }
    m_isChatOpen = !m_isChatOpen;
}

void MainWindow::deleteCameraWid()
{
    if (!m_camera)
        return;
    m_camera->deleteLater();
    m_camera = nullptr;
    // The window's own close ends both panes: the next click opens it again.
    m_isCameraOpen = false;
    m_isChatOpen = false;
}

// ---- close ----

void MainWindow::closeEvent(QCloseEvent* event)
{
    handleCancelRtmpAll();
    ConfigData::getInstance()->saveConfig();
    LOG_DEBUG << "closeEvent";
    event->accept();
}

// ---- desktop broadcast ----

void MainWindow::handleRtmpAll(QString deskUrl, QString cameraUrl)
{
    Q_UNUSED(cameraUrl)
    const BroadcastStart::Scope scope;
    if (m_isSelectingArea) {
        LOG_DEBUG << "a broadcast start is already choosing its area";
        return;
    }
    // The address comes from a server reply: anything but an RTMP URL would make the
    // encoder write wherever it points.
    if (!BroadcastArguments::isPushAddress(deskUrl)) {
        LOG_DEBUG << "not an RTMP push address, length" << deskUrl.size();
        QMessageBox::about(this, tr("提示"), tr("直播地址无效，无法开始直播"));
        return;
    }
    showMinimized();

    const QString micName = m_allInfoWid->getMicName();
    const bool systemSound = m_allInfoWid->isVirMicChecked();
    const bool microphone = m_allInfoWid->isMicChecked();
    if (!systemSound && !microphone)
        QMessageBox::about(this, tr("提示"), tr("请设置音频输入"));
    LOG_DEBUG << "broadcast asked for";
    if (m_isRtmp)
        return;

    delete m_screenSizeSetting;
    m_screenSizeSetting = nullptr;

    const QString screenSize = platform::registry(REG_PATH).value(QStringLiteral("screenSize")).toString();
    const QStringList parts = screenSize.split(QLatin1Char('X'));
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts.size() == 2 ? parts.at(0).toInt(&widthOk) : 0;
    const int height = parts.size() == 2 ? parts.at(1).toInt(&heightOk) : 0;
    if (screenSize == tr("自定义")) {
        m_isSelectingArea = true;
        auto* selection = new ScreenShoot();
        connect(selection, SIGNAL(sendSelectedRect(QRect)), this, SLOT(handleSelectedRect(QRect)));
        const int result = selection->exec();
        m_isSelectingArea = false;
        delete selection;
        if (result != QDialog::Accepted || m_selectedRect.width() < 10 || m_selectedRect.height() < 10)
            return;
    } else if (CAPTURE_SIZE_PRESETS.contains(screenSize) && widthOk && heightOk && width > 0 && height > 0) {
        // Only the offered presets: any other stored size captures the full screen.
        QSettings capture = platform::registry(REG_CAPTURE_PATH);
        const int x = capture.value(QStringLiteral("start_x")).toInt();
        const int y = capture.value(QStringLiteral("start_y")).toInt();
        handleSelectedRect(QRect(x, y, width, height));
    } else {
        handleSelectedRect(platform::CaptureInputs::screenArea());
    }

    m_screenSizeSetting = new ScreenSizeSetting();
    m_screenSizeSetting->setCaptureRect(platform::CaptureInputs::toLogical(m_selectedRect).adjusted(-2, -2, 2, 2), 2);
    m_screenSizeSetting->show();

    m_broadcast = BroadcastArguments::Settings();
    m_broadcast.area = m_selectedRect;
    m_broadcast.scale = SettingData::getInstance().getScaleScreenSize();
    m_broadcast.microphone = microphone;
    m_broadcast.systemSound = systemSound;
    m_broadcast.microphoneName = micName;
    m_broadcast.pushAddress = deskUrl;

    m_encoder->start([this] { return encoderArguments(); });
}

void MainWindow::handleSelectedRect(QRect rect)
{
    QRect kept = BroadcastArguments::evenRect(rect);
    if (kept.width() > 0 && kept.height() > 0) {
        kept = BroadcastArguments::clampToScreen(kept, platform::CaptureInputs::screenArea());
        LOG_DEBUG << kept;
        ScreenSizeSetting::writeCaptureArea(kept);
    }
    m_selectedRect = kept;
}

void MainWindow::handleRtmp() {}

void MainWindow::handleRtmpCamera() {}

QStringList MainWindow::encoderArguments()
{
    const QRect moved = ScreenSizeSetting::readCaptureArea();
    if (moved.isValid())
        m_broadcast.area = BroadcastArguments::clampToScreen(moved, platform::CaptureInputs::screenArea());
    return BroadcastArguments::build(m_broadcast, platform::CaptureInputs::current());
}

void MainWindow::againConnectRtmpVideo()
{
    m_encoder->againConnectRtmpVideo();
}

void MainWindow::handleCancelRtmp()
{
    LOG_DEBUG << "handleCancelRtmp";
    if (!m_isRtmp)
        return;
    delete m_screenSizeSetting;
    m_screenSizeSetting = nullptr;
    m_encoder->stop();
}

void MainWindow::handleCancelRtmpCamera()
{
    LOG_DEBUG << "handleCancelRtmpCamera";
    if (!m_isRtmpCamera)
        return;
    m_isRtmpCamera = false;
    EncoderRunner::stopProcess(m_cameraProcess);
}

void MainWindow::handleCancelRtmpAll()
{
    LOG_DEBUG << "handleCancelRtmpAll";
    m_allDetilsWid->leaveMainWid();
    m_allDetilsWid->closedPlayer();
    handleCancelRtmpCamera();
    handleCancelRtmp();
    delete m_camera;
    m_camera = nullptr;
    m_isCameraOpen = false;
    m_isChatOpen = false;
    delete m_screenSizeSetting;
    m_screenSizeSetting = nullptr;
    showPreviousMainWid();
}

void MainWindow::cameraProcessReadyReadStandardOutput() {}

void MainWindow::cameraProcessReadyReadStandardError() {}

void MainWindow::cameraProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    LOG_DEBUG << "processFinished()" << exitCode << exitStatus;
    if (m_isRtmpCamera) {
        QMessageBox::about(this, tr("提示"), tr("网络异常"));
        m_isRtmpCamera = false;
    }
}
