// The main window's construction: the pages in their stack, the wiring of the top bar and
// the pages to the window, the download records restored at start and saved at close.
// Navigation, the camera-and-chat window and the broadcast live in mainwindow_*.cpp.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "broadcast/broadcaststart.h"
#include "broadcast/encoderrunner.h"
#include "configdata.h"
#include "constants.h"
#include "download/disk/downloadrestore.h"
#include "livelogin.h"
#include "logprefix.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/familyeduwidget.h"
#include "mainWidget/homepagewidget.h"
#include "mainWidget/livewidget.h"
#include "mainWidget/localplaywidget.h"
#include "mainWidget/microlessonwidget.h"
#include "mainWidget/playwidget.h"
#include "mainWidget/searchwidget.h"
#include "mainWidget/teachertrainwidget.h"
#include "platform/captureinputs.h"
#include "platform/childprocess.h"
#include "platform/paths.h"
#include "updatesoft.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QMessageBox>
#include <QTimer>

MainWindow* g_mainWindow = nullptr;

namespace {

// Gives a page's scroll contents a grid with no spacing or margins, parented to those contents,
// and names it after the page's number counted from one: index 0 gives gridLayout_1, index 10
// gives gridLayout_11.
QGridLayout* contentsLayout(QWidget* contents, int index)
{
    auto* layout = new QGridLayout(contents);
    layout->setObjectName(QStringLiteral("gridLayout_%1").arg(index + 1));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Builds the layout first, then the page as a child of the same contents, so both go when the
// contents go; the page sits alone in cell 0,0 and so fills the scroll area.
template<typename Page>
Page* addPage(QWidget* contents, int index, const char* name)
{
    QGridLayout* layout = contentsLayout(contents, index);
    auto* page = new Page(contents);
    page->setObjectName(QLatin1String(name));
    layout->addWidget(page, 0, 0);
    return page;
}

// The pages of the stack, index 9 holding none, and the steps of the construction: the form,
// each page, the wiring.
constexpr int kPages = 11;
// Step 0 is the form, steps 1 to 11 build pages 0 to 10 and step 12 wires, so with kPages at 11
// there are 13 steps and m_nextStep ends at 13.
constexpr int kSteps = kPages + 2;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(new LiveLogin(), parent, false)
{
}

MainWindow::MainWindow(LiveLogin* login, QWidget* parent)
    : MainWindow(login, parent, true)
{
}

// m_encoder is declared before the references and pointers taken from it, so it exists when they
// are bound; they read the encoder's own state and so change with it.
MainWindow::MainWindow(LiveLogin* login, QWidget* parent, bool inSteps)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_liveLogin(login)
    , m_encoder(new EncoderRunner(this))
    , m_isRtmp(m_encoder->activeFlag())
    , m_process(m_encoder->process())
    , m_arguments(m_encoder->arguments())
    , m_reconnect(m_encoder->backoff())
    , m_restartTimer(m_encoder->restartTimer())
{
    g_mainWindow = this;
    // Connected before any step runs, so a login that succeeds while pages are still missing
    // reaches handleLoginSuccessed, which builds the rest first.
    connect(m_liveLogin, SIGNAL(loginSuccessed()), this, SLOT(handleLoginSuccessed()));
    // In steps, even the form waits for the first turn of the event loop, so this constructor
    // returns with nothing built and m_nextStep at 0.
    if (inSteps)
        QTimer::singleShot(0, this, &MainWindow::buildNextStep);
    else
        finishBuilding();
}

bool MainWindow::isBuilt() const
{
    // m_nextStep is moved on before each step runs, so this is already true while wire() is still
    // running.
    return m_nextStep == kSteps;
}

void MainWindow::finishBuilding()
{
    // Runs the missing steps in order and does nothing once built; the post-increment moves
    // m_nextStep on before the step's body runs, so a nested call from inside a step goes on with
    // the next step instead of repeating this one.
    while (!isBuilt())
        buildStep(m_nextStep++);
}

void MainWindow::buildNextStep()
{
    if (isBuilt())
        return;
    buildStep(m_nextStep++);
    // Whatever the user did meanwhile is handled before the next step.
    if (!isBuilt())
        QTimer::singleShot(0, this, &MainWindow::buildNextStep);
}

void MainWindow::buildStep(int step)
{
    // Maps a step to its work: step 1 builds page 0, the home page, step 11 builds page 10, and
    // any step above kPages wires.
    if (step == 0) {
        buildForm();
    } else if (step <= kPages) {
        if (step == 1)
            LOG_DEBUG << "building the pages";
        buildPage(step - 1);
    } else {
        wire();
        LOG_DEBUG << "pages built";
    }
}

void MainWindow::buildForm()
{
    // setupUi makes the stack, its scroll areas and the top bar that buildPage and wire() fill and
    // connect, which is why the form is step 0.
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/resources/icon_velmora.ico")));
    setWindowTitle(APP_TITLE);
    BroadcastStart::instance()->setTarget(this);
    connect(BroadcastStart::instance(), &BroadcastStart::returned, this, &MainWindow::broadcastStartReturned);

    connect(m_encoder, &EncoderRunner::repeatedFailures, this,
            [this] { QMessageBox::about(this, tr("提示"), tr("网络异常")); });

    // The first broadcast then knows the sound server's default sink without asking.
    platform::CaptureInputs::refreshDefaultSink();

    // The camera push process is made here with the window as parent, so the cancel and finished
    // slots have an object from step 0 on, before any page exists.
    m_cameraProcess = new platform::ChildProcess(this);
    connect(m_cameraProcess, SIGNAL(readyReadStandardOutput()), this, SLOT(cameraProcessReadyReadStandardOutput()));
    connect(m_cameraProcess, SIGNAL(readyReadStandardError()), this, SLOT(cameraProcessReadyReadStandardError()));
    connect(m_cameraProcess, SIGNAL(finished(int,QProcess::ExitStatus)), this,
            SLOT(cameraProcessFinished(int,QProcess::ExitStatus)));
}

void MainWindow::buildPage(int index)
{
    // Each index fills one page member in the scroll contents numbered one higher; index 10
    // arrives through default, since buildStep passes only 0 to 10.
    switch (index) {
    case 0:
        m_homePageWid = addPage<HomePageWidget>(ui->scrollAreaWidgetContents, 0, "m_homePageWid");
        break;
    case 1:
        m_liveWid = addPage<LiveWidget>(ui->scrollAreaWidgetContents_2, 1, "m_liveWid");
        break;
    case 2:
        m_playWid = addPage<PlayWidget>(ui->scrollAreaWidgetContents_3, 2, "m_playWid");
        break;
    case 3:
        m_microLessonWid = addPage<MicroLessonWidget>(ui->scrollAreaWidgetContents_4, 3, "m_microLessonWid");
        break;
    case 4:
        m_familyEduWid = addPage<FamilyEduWidget>(ui->scrollAreaWidgetContents_5, 4, "m_familyEduWid");
        break;
    case 5:
        m_allInfoWid = addPage<AllInfoWidget>(ui->scrollAreaWidgetContents_6, 5, "m_allInfoWid");
        break;
    case 6:
        m_allDetilsWid = addPage<AllDetailsWidget>(ui->scrollAreaWidgetContents_7, 6, "m_allDetilsWid");
        break;
    case 7:
        m_searchWid = addPage<SearchWidget>(ui->scrollAreaWidgetContents_8, 7, "m_searchWid");
        break;
    case 8:
        m_localPlayWidget = addPage<LocalPlayWidget>(ui->scrollAreaWidgetContents_9, 8, "m_localPlayWidget");
        break;
    case 9:
        // Page 9 gets only the empty grid: no member holds a page for it, and none of the window's
        // switches shows stack index 9.
        contentsLayout(ui->scrollAreaWidgetContents_10, 9);
        break;
    default:
        m_teacherTrainWid = addPage<TeacherTrainWidget>(ui->scrollAreaWidgetContents_11, 10, "m_teacherTrainWid");
        break;
    }
}

void MainWindow::wire()
{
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

    // Each more button of the home page has two receivers, the window's switch and the top bar's
    // own slot; Qt calls them in the order connected, so the page switches first.
    connect(m_homePageWid, SIGNAL(clickBtnMoreLive()), this, SLOT(onClickedBtnLiveMoreMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreDemand()), this, SLOT(onClickedBtnPlayMoreMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreFamilyEdu()), this, SLOT(onClickedBtnFamilyEduMore()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreLive()), top, SLOT(onClickLiveMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreDemand()), top, SLOT(onClickPlayMedia()));
    connect(m_homePageWid, SIGNAL(clickBtnMoreFamilyEdu()), top, SLOT(onClickFamilyEdu()));
    connect(m_homePageWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_homePageWid, SIGNAL(sendLiveMousePressed(QJsonObject)), this,
            SLOT(handleLiveMousePressed(QJsonObject)));

    // The live and teacher training pages open details as live; the search, on-demand, micro
    // lesson and family pages open them as recorded.
    connect(m_liveWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleLiveMousePressed(QJsonObject)));
    connect(m_teacherTrainWid, SIGNAL(sendMousePressed(QJsonObject)), this,
            SLOT(handleLiveMousePressed(QJsonObject)));
    connect(m_searchWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_playWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_microLessonWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));
    connect(m_familyEduWid, SIGNAL(sendMousePressed(QJsonObject)), this, SLOT(handleMousePressed(QJsonObject)));

    // A download asked for on the details page goes straight to the personal centre page, the same
    // page that receives the restored download records below, without passing through the window.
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
    // A row deleted just before the program ended stays deleted, a rename cut halfway ends
    // with one name, what no download needs goes, and a download whose record never reached
    // the disk (a full disk, or the program ended right after its start) is listed again.
    const DownloadRestore::Result restore = DownloadRestore::run(DOWNLOAD_DIR, records);
    const QJsonArray& restored = restore.stored;
    for (const QJsonValue& record : restored)
        m_allInfoWid->handleAddBeforeDownWid(record.toObject());
    for (const QJsonObject& record : restore.unrecorded)
        m_allInfoWid->handleAddBeforeDownWid(record);
    // A non-empty path means the records file could not be read whole; with no stored record
    // restored the message says none could be read, otherwise that the readable ones were kept.
    if (!records->unreadableCopy().isEmpty()) {
        // Told once, without holding up the start: the file as it was is kept aside, and so
        // are the records that could be read from it, if any.
        const QString told = restored.isEmpty() ? QStringLiteral("下载记录无法读取，原文件已另存为：\n%1")
                                                : QStringLiteral("部分下载记录无法读取，可读取的记录已保留，原文件已另存为：\n%1");
        // The notice is non-modal, parented to the still hidden window, deletes itself when closed
        // and is shown by a zero timer, after wire() and its step have returned.
        auto* notice = new QMessageBox(QMessageBox::Warning, APP_TITLE,
                                       told.arg(QDir::toNativeSeparators(records->unreadableCopy())),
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

    // A page's reset request scrolls its own area back to the top; handleResetMainWid finds the
    // page from the sender.
    connect(m_liveWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_playWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_microLessonWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_teacherTrainWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
    connect(m_familyEduWid, SIGNAL(resetMainWid()), this, SLOT(handleResetMainWid()));
}

MainWindow::~MainWindow()
{
    // Before the window is whole no broadcast, camera window or details page can run.
    if (isBuilt())
        handleCancelRtmpAll();
    // Deletes the login window in both constructor paths, the one made by the parentless
    // constructor and the one handed in.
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
    // Index i maps to the scroll area of stack page i; anything outside 0 to 10, such as -1 or 11,
    // gives null. The window's callers pass only 0 to 10.
    QScrollArea* const areas[] = {ui->scrollArea,   ui->scrollArea_2, ui->scrollArea_3, ui->scrollArea_4,
                                  ui->scrollArea_5, ui->scrollArea_6, ui->scrollArea_7, ui->scrollArea_8,
                                  ui->scrollArea_9, ui->scrollArea_10, ui->scrollArea_11};
    return index >= 0 && index < int(std::size(areas)) ? areas[index] : nullptr;
}

// Builds what is missing first, since the cancel below uses the details page and saving must
// follow the load done in wire(); then it stops every broadcast, saves and accepts, so the window
// always closes.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // The download records are saved as they were restored.
    finishBuilding();
    handleCancelRtmpAll();
    ConfigData::getInstance()->saveConfig();
    LOG_DEBUG << "closeEvent";
    event->accept();
}
