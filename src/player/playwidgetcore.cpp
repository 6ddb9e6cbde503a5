#include "playwidgetcore.h"

#include "clickablemenu.h"
#include "config.h"
#include "configdialog.h"
#include "decoderconfigpage.h"
#include "eventfilter.h"
#include "logprefix.h"
#include "osdfilter.h"
#include "playlist.h"
#include "playlistitem.h"
#include "screensaver.h"
#include "slider.h"
#include "statisticsview.h"
#include "videoeqconfigpage.h"
#include "windoweventfilter.h"

#include <QtAV/AVClock.h>
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/DynamicShaderObject.h>
#include <QtAV/LibAVFilter.h>
#include <QtAV/OpenGLVideo.h>
#include <QtAV/QtAV.h>
#include <QtAV/SubtitleFilter.h>
#include <QtAV/VideoCapture.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoPreviewWidget.h>
#include <QtAV/VideoRenderer.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextCodec>
#include <QTimeEdit>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <limits>

using namespace QtAV;

namespace {

struct RendererName {
    const char* name;
    VideoRendererId id;
};

// Looked up by exact name, first match wins; ends with the row without name.
const RendererName kRenderers[] = {
    {"opengl", VideoRendererId_OpenGLWidget}, {"gl", VideoRendererId_GLWidget2},
    {"d2d", VideoRendererId_Direct2D},        {"gdi", VideoRendererId_GDI},
    {"xv", VideoRendererId_XV},               {"x11", VideoRendererId_X11},
    {"qt", VideoRendererId_Widget},           {nullptr, 0},
};

constexpr qint64 kWholeMedium = std::numeric_limits<qint64>::max();
constexpr int kControlBarHeight = 30;
constexpr int kCursorTimeoutMs = 3000;
// The volume slider's 0..100 are output volumes 0.0..4.0.
constexpr qreal kVolumeStep = 0.04;
const char kPlayIcon[] = ":/images/img/play.png";
const char kPauseIcon[] = ":/images/img/pause.png";

qint64 msecsOf(const QTime& t)
{
    return QTime(0, 0, 0).msecsTo(t);
}

QTime timeOf(qint64 ms)
{
    return QTime(0, 0, 0).addMSecs(int(qBound<qint64>(0, ms, 86399999)));
}

int toInt(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}

// Drops the current libavfilter chain of one kind and installs a new one built from the settings.
template <typename Chain>
Chain* replaceFilter(AVPlayer* player, Chain* current, QObject* parent, bool enabled, const QString& options,
                     int priority = 0)
{
    if (current) {
        player->uninstallFilter(current);
        delete current;
    }
    auto* chain = new Chain(parent);
    chain->setEnabled(enabled);
    player->installFilter(chain, priority);
    chain->setOptions(options);
    return chain;
}

QToolButton* toolButton(QWidget* parent, const char* icon)
{
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(QLatin1String(icon)));
    return b;
}

} // namespace

PlayWidgetCore::PlayWidgetCore(QWidget* self, const Traits& traits)
    : m_self(self)
    , m_traits(traits)
{
}

PlayWidgetCore::~PlayWidgetCore()
{
    holdScreen(false);
}

void PlayWidgetCore::holdScreen(bool hold)
{
    // One hold per playing widget, taken at its first start and released exactly once,
    // whatever repeat passes, end and stop signals arrive in between.
    if (hold == m_screenHeld)
        return;
    m_screenHeld = hold;
    if (hold)
        ScreenSaver::instance().disable();
    else
        ScreenSaver::instance().enable();
}

QString PlayWidgetCore::tr(const char* text) const
{
    return QCoreApplication::translate(m_traits.className, text);
}

QDebug PlayWidgetCore::log(const char* method, int line) const
{
    QDebug d = qDebug();
    d.noquote() << QStringLiteral("%1 > %2::%3 > %4 >")
                       .arg(QString::fromLocal8Bit(m_traits.sourceFile),
                            QLatin1String(m_traits.className), QLatin1String(method),
                            QString::number(line));
    d.quote();
    return d;
}

VideoRendererId PlayWidgetCore::rendererIdFromName(const QString& name)
{
    for (int i = 0; kRenderers[i].name; ++i) {
        if (name == QLatin1String(kRenderers[i].name))
            return kRenderers[i].id;
    }
    return VideoRendererId_GLWidget2;
}

QString PlayWidgetCore::statusText(int status, const QString& invalidMediaText, const char* context)
{
    auto t = [context](const char* s) { return QCoreApplication::translate(context, s); };
    switch (status) {
    case NoMedia: return t("No media");
    case LoadingMedia: return t("Loading...");
    case LoadedMedia: return t("Loaded");
    case StalledMedia: return t("Stalled");
    case BufferingMedia: return t("Buffering...");
    case BufferedMedia: return t("Buffered");
    case InvalidMedia: return invalidMediaText;
    default: return QString();
    }
}

QString PlayWidgetCore::bufferingText(qreal progress, qreal speed)
{
    QString speedText;
    if (speed > 1073741824)
        speedText = QStringLiteral("%1G/s").arg(speed / 1073741824.0, 6, 'f', 1);
    else if (speed > 1048576)
        speedText = QStringLiteral("%1M/s").arg(speed / 1048576.0, 6, 'f', 1);
    else if (speed > 1024)
        speedText = QStringLiteral("%1K/s").arg(speed / 1024.0, 6, 'f', 1);
    else
        speedText = QStringLiteral("%1B/s").arg(speed, 6, 'f', 1);
    return QStringLiteral("Buffering... %1% @%2 ").arg(progress * 100.0, 5, 'f', 1).arg(speedText);
}

QString PlayWidgetCore::titleFor(const QString& file)
{
    return PlayListItem::titleFor(file);
}

QString PlayWidgetCore::playTextFor(const QUrl& url)
{
    // A local file plays its own path: decoding it again would turn a "%20" that is part
    // of the file name into a blank.
    if (url.isLocalFile())
        return url.toLocalFile();
    const QString text = QUrl::fromPercentEncoding(url.toEncoded());
    // A decoded line break or NUL would reach the protocol layer as part of a request.
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return QString();
    }
    return text;
}

QString PlayWidgetCore::clockText(qint64 ms)
{
    return timeOf(ms).toString(QStringLiteral("HH:mm:ss"));
}

bool PlayWidgetCore::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

bool PlayWidgetCore::isEmbedded() const
{
    return (int(m_self->windowFlags()) & int(Qt::SubWindow)) == int(Qt::SubWindow);
}

bool PlayWidgetCore::isFullScreenWindow() const
{
    return m_self->windowFlags() & Qt::Window;
}

// ---------------------------------------------------------------- construction

void PlayWidgetCore::construct()
{
    m_self->setWindowFlags(m_self->windowFlags() | Qt::SubWindow);
    m_self->setProperty("rendererId", rendererIdFromName(QStringLiteral("opengl")));
    m_osdFilter = new OSDFilter(m_self);
    m_subtitle = new SubtitleFilter(m_self);
    m_self->setAttribute(Qt::WA_MouseTracking);
    QObject::connect(m_self, SIGNAL(ready()), m_self, SLOT(processPendingActions()));
    setupUi();
    auto* windowFilter = new WindowEventFilter(m_self);
    m_self->installEventFilter(windowFilter);
    QObject::connect(windowFilter, SIGNAL(fullscreenChanged()), m_self, SLOT(handleFullscreenChange()));
}

PlayList* PlayWidgetCore::makeList(const char* title, int maxRows, const char* fileName)
{
    auto* menu = new QMenu(tr(title));
    auto* list = new PlayList(m_self);
    Config::instance();
    if (maxRows > 0)
        list->setMaximumRows(maxRows);
    list->setStorageFile(Config::appDataDir() + QLatin1String(fileName));
    list->load();
    QObject::connect(list, SIGNAL(aboutToPlay(QString)), m_self, SLOT(play(QString)));
    menu->addAction(widgetAction(list));
    m_menus << menu;
    return list;
}

QWidgetAction* PlayWidgetCore::widgetAction(QWidget* widget)
{
    auto* action = new QWidgetAction(nullptr);
    action->setDefaultWidget(widget);
    m_widgetActions << action;
    return action;
}

void PlayWidgetCore::setupUi()
{
    auto* mainLayout = new QVBoxLayout();
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    m_self->setLayout(mainLayout);
    m_playerLayout = new QVBoxLayout();

    m_controlBar = new QWidget(m_self);
    m_controlBar->setMaximumHeight(kControlBarHeight);

    m_timeSlider = new Slider(m_controlBar);
    m_timeSlider->setDisabled(true);
    m_timeSlider->setTracking(true);
    m_timeSlider->setOrientation(Qt::Horizontal);
    m_timeSlider->setMinimum(0);

    auto makeLabel = [this](const char* tip, const QString& text) {
        auto* l = new QLabel(m_controlBar);
        l->setToolTip(tr(tip));
        l->setText(text);
        return l;
    };
    m_current = makeLabel("Current time", QStringLiteral("00:00:00"));
    m_current->setContentsMargins(2, 2, 2, 2);
    m_end = makeLabel("Duration", QStringLiteral("00:00:00"));
    m_end->setContentsMargins(2, 2, 2, 2);
    m_rendererLabel = makeLabel("Render engine", QStringLiteral("QPainter"));
    m_rendererLabel->setIndent(8);

    m_playPauseBtn = toolButton(m_controlBar, kPlayIcon);
    m_downloadBtn = toolButton(m_controlBar, ":/images/img/download.png");
    if (m_traits.chatAndCamera) {
        m_cameraBtn = toolButton(m_controlBar, ":/images/img/cameraOpened.png");
        m_chatBtn = toolButton(m_controlBar, ":/images/img/ichatOpened.png");
    }
    m_backwardBtn = toolButton(m_controlBar, ":/images/img/backward.png");
    m_forwardBtn = toolButton(m_controlBar, ":/images/img/forward.png");
    m_volumeBtn = toolButton(nullptr, ":/theme/dark/sound.svg");

    m_volumeSlider = new Slider(nullptr);
    m_volumeSlider->hide();
    m_volumeSlider->setOrientation(Qt::Horizontal);
    m_volumeSlider->setMinimum(0);
    m_volumeSlider->setMaximum(100);
    m_volumeSlider->setMaximumWidth(88);
    m_volumeSlider->setValue(25);
    setVolume();

    m_playList = makeList("Play list", 0, "/playlist.qds");
    m_history = makeList("History", 20, "/history.qds");

    buildMenus();

    mainLayout->addLayout(m_playerLayout);
    mainLayout->addWidget(m_timeSlider);
    mainLayout->addWidget(m_controlBar);

    auto* controlLayout = new QHBoxLayout();
    controlLayout->setSpacing(0);
    controlLayout->setContentsMargins(1, 1, 1, 1);
    m_controlBar->setLayout(controlLayout);
    controlLayout->addWidget(m_current);
    controlLayout->addWidget(m_rendererLabel);
    const QSize space = m_playPauseBtn->size();
    controlLayout->addSpacerItem(new QSpacerItem(space.width(), space.height(),
                                                 QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    controlLayout->addWidget(m_volumeSlider);
    controlLayout->addWidget(m_volumeBtn);
    controlLayout->addWidget(m_playPauseBtn);
    controlLayout->addWidget(m_backwardBtn);
    controlLayout->addWidget(m_forwardBtn);
    controlLayout->addWidget(m_downloadBtn);
    if (m_traits.chatAndCamera) {
        controlLayout->addWidget(m_cameraBtn);
        controlLayout->addWidget(m_chatBtn);
    }
    controlLayout->addWidget(m_end);

    // Names for style sheets and tests.
    const std::pair<QWidget*, const char*> names[] = {
        {m_controlBar, "controlBar"},         {m_timeSlider, "timeSlider"},
        {m_volumeSlider, "volumeSlider"},     {m_current, "currentTimeLabel"},
        {m_end, "durationLabel"},             {m_rendererLabel, "rendererLabel"},
        {m_playPauseBtn, "playPauseButton"},  {m_forwardBtn, "forwardButton"},
        {m_backwardBtn, "backwardButton"},    {m_downloadBtn, "downloadButton"},
        {m_chatBtn, "chatButton"},            {m_cameraBtn, "cameraButton"},
        {m_volumeBtn, "volumeButton"}};
    for (const auto& n : names) {
        if (n.first)
            n.first->setObjectName(QLatin1String(n.second));
    }

    QObject::connect(m_playPauseBtn, SIGNAL(clicked()), m_self, SLOT(togglePlayPause()));
    QObject::connect(m_timeSlider, SIGNAL(sliderMoved(int)), m_self, SLOT(seek(int)));
    QObject::connect(m_timeSlider, SIGNAL(sliderPressed()), m_self, SLOT(seek()));
    QObject::connect(m_timeSlider, SIGNAL(onLeave()), m_self, SLOT(onTimeSliderLeave()));
    QObject::connect(m_timeSlider, SIGNAL(onHover(int,int)), m_self, SLOT(onTimeSliderHover(int,int)));
    Config* config = &Config::instance();
    for (const char* signal : {SIGNAL(userShaderEnabledChanged()), SIGNAL(fragHeaderChanged()),
                               SIGNAL(fragSampleChanged()), SIGNAL(fragPostProcessChanged())})
        QObject::connect(config, signal, m_self, SLOT(onUserShaderChanged()));

    QTimer::singleShot(0, m_self, SLOT(initPlayer()));

    // Only the stored buffer value (or its default) is left afterwards: reload() reads the
    // settings file again.
    config->setBufferValue(1000);
    config->reload();
}

void PlayWidgetCore::buildMenus()
{
    QObject* self = m_self;

    // Speed
    auto* speedMenu = new QMenu(tr("Speed"));
    auto* speedBox = new QDoubleSpinBox(nullptr);
    speedBox->setRange(0.01, 20);
    speedBox->setValue(1.0);
    speedBox->setSingleStep(0.01);
    speedBox->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    speedMenu->addAction(widgetAction(speedBox));
    m_menus << speedMenu;

    // Repeat
    auto* repeatMenu = new ClickableMenu(tr("Repeat"));
    m_repeatEnableAction = repeatMenu->addAction(tr("Enable"));
    m_repeatEnableAction->setCheckable(true);
    QObject::connect(m_repeatEnableAction, SIGNAL(toggled(bool)), self, SLOT(toggleRepeat(bool)));
    m_repeatBox = new QSpinBox(nullptr);
    m_repeatBox->setMinimum(-1);
    m_repeatBox->setValue(-1);
    m_repeatBox->setToolTip(QStringLiteral("-1: ") + tr("infinity"));
    QObject::connect(m_repeatBox, SIGNAL(valueChanged(int)), self, SLOT(setRepeateMax(int)));
    m_repeatA = new QTimeEdit(nullptr);
    m_repeatB = new QTimeEdit(nullptr);
    for (QTimeEdit* e : {m_repeatA, m_repeatB}) {
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        e->setToolTip(tr("negative value means from the end"));
    }
    QObject::connect(m_repeatA, SIGNAL(timeChanged(QTime)), self, SLOT(repeatAChanged(QTime)));
    QObject::connect(m_repeatB, SIGNAL(timeChanged(QTime)), self, SLOT(repeatBChanged(QTime)));
    auto* repeatWidget = new QWidget();
    auto* repeatRows = new QVBoxLayout(repeatWidget);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Times", m_repeatBox}, {"From", m_repeatA}, {"To", m_repeatB}};
    for (const auto& row : rows) {
        auto* h = new QHBoxLayout();
        h->addWidget(new QLabel(tr(row.first)));
        h->addWidget(row.second);
        repeatRows->addLayout(h);
    }
    m_repeatAction = widgetAction(repeatWidget);
    m_repeatAction->defaultWidget()->setEnabled(false);
    repeatMenu->addAction(m_repeatAction);
    m_menus << repeatMenu;

    // Clock
    auto* clockMenu = new ClickableMenu(tr("Clock"));
    auto* clockGroup = new QActionGroup(clockMenu);
    clockGroup->setExclusive(true);
    QObject::connect(clockGroup, SIGNAL(triggered(QAction*)), self, SLOT(changeClockType(QAction*)));
    const std::pair<const char*, int> clocks[] = {{"Auto", -1}, {"Audio", 0}, {"Video", 2}};
    for (const auto& c : clocks) {
        QAction* a = clockMenu->addAction(tr(c.first));
        a->setData(c.second);
        a->setCheckable(true);
        clockGroup->addAction(a);
    }
    clockMenu->actions().first()->setChecked(true);
    clockMenu->actions().first()->setToolTip(tr("Take effect in next playback"));
    m_menus << clockMenu;

    // Subtitle
    auto* subtitleMenu = new ClickableMenu(tr("Subtitle"));
    QAction* a = subtitleMenu->addAction(tr("Enable"));
    a->setCheckable(true);
    a->setChecked(m_subtitle->isEnabled());
    QObject::connect(a, SIGNAL(toggled(bool)), self, SLOT(toggoleSubtitleEnabled(bool)));
    a = subtitleMenu->addAction(tr("Auto load"));
    a->setCheckable(true);
    a->setChecked(m_subtitle->autoLoad());
    QObject::connect(a, SIGNAL(toggled(bool)), self, SLOT(toggleSubtitleAutoLoad(bool)));
    subtitleMenu->addAction(tr("Open"), self, SLOT(openSubtitle()));
    auto comboRow = [&](const char* label, QComboBox* box, const char* slot) {
        auto* w = new QWidget();
        auto* h = new QHBoxLayout(w);
        h->addWidget(new QLabel(tr(label)));
        h->addWidget(box);
        subtitleMenu->addAction(widgetAction(w));
        QObject::connect(box, SIGNAL(activated(QString)), self, slot);
    };
    auto* engineBox = new QComboBox();
    engineBox->addItem(QStringLiteral("FFmpeg"), QStringLiteral("FFmpeg"));
    engineBox->addItem(QStringLiteral("LibASS"), QStringLiteral("LibASS"));
    comboRow("Engine", engineBox, SLOT(setSubtitleEngine(QString)));
    m_subtitle->setEngines(QStringList() << engineBox->currentData().toString());
    engineBox->setToolTip(tr("FFmpeg supports more subtitles but only render plain text") +
                          QLatin1Char('\n') + tr("LibASS supports ass styles"));
    auto* charsetBox = new QComboBox();
    charsetBox->addItem(tr("Auto detect"), QStringLiteral("AutoDetect"));
    charsetBox->addItem(tr("System"), QStringLiteral("System"));
    for (const QByteArray& codec : QTextCodec::availableCodecs())
        charsetBox->addItem(QString::fromLatin1(codec), QString::fromLatin1(codec));
    comboRow("Charset", charsetBox, SLOT(setSubtitleCharset(QString)));
    m_subtitle->setCodec(charsetBox->currentData().toByteArray());
    charsetBox->setToolTip(tr("Auto detect requires libchardet"));
    m_menus << subtitleMenu;

    // Audio track
    m_audioTrackMenu = new ClickableMenu(tr("Audio track"));
    QObject::connect(m_audioTrackMenu, SIGNAL(triggered(QAction*)), self, SLOT(changeAudioTrack(QAction*)));
    initAudioTrackMenu();
    m_menus << m_audioTrackMenu;

    // Channel
    m_channelMenu = new ClickableMenu(tr("Channel"));
    QObject::connect(m_channelMenu, SIGNAL(triggered(QAction*)), self, SLOT(changeChannel(QAction*)));
    auto* channelGroup = new QActionGroup(m_channelMenu);
    const std::pair<const char*, int> channels[] = {
        {"As input", AudioFormat::ChannelLayout_Unsupported}, {"Stereo", AudioFormat::ChannelLayout_Stereo},
        {"Mono (center)", AudioFormat::ChannelLayout_Center}, {"Left", AudioFormat::ChannelLayout_Left},
        {"Right", AudioFormat::ChannelLayout_Right}};
    for (const auto& c : channels) {
        QAction* ch = m_channelMenu->addAction(tr(c.first));
        ch->setData(c.second);
        ch->setCheckable(true);
        channelGroup->addAction(ch);
    }
    channelGroup->setExclusive(true);
    m_menus << m_channelMenu;

    // Aspect ratio
    auto* arMenu = new ClickableMenu();
    QObject::connect(arMenu, SIGNAL(triggered(QAction*)), self, SLOT(switchAspectRatio(QAction*)));
    const std::pair<QString, double> ratios[] = {{tr("Video"), 0.0},
                                                 {tr("Window"), -1.0},
                                                 {QStringLiteral("4:3"), 4.0 / 3.0},
                                                 {QStringLiteral("16:9"), 16.0 / 9.0},
                                                 {tr("Custom"), -2.0}};
    for (const auto& r : ratios) {
        QAction* ar = arMenu->addAction(r.first);
        ar->setData(r.second);
        ar->setCheckable(true);
    }
    m_aspectRatioAction = arMenu->actions().first();
    m_aspectRatioAction->setChecked(true);
    m_menus << arMenu;

    // Colour space
    auto* eqMenu = new ClickableMenu(tr("Color space"));
    m_videoEQ = new VideoEQConfigPage(nullptr);
    eqMenu->addAction(widgetAction(m_videoEQ));
    QObject::connect(m_videoEQ, SIGNAL(engineChanged()), self, SLOT(onVideoEQEngineChanged()));
    m_menus << eqMenu;

    // Decoder
    auto* decoderMenu = new ClickableMenu(tr("Decoder"));
    m_decoderPage = new DecoderConfigPage(nullptr);
    decoderMenu->addAction(widgetAction(m_decoderPage));
    m_menus << decoderMenu;

    // Renderer
    auto* voMenu = new ClickableMenu(tr("Renderer"));
    QObject::connect(voMenu, SIGNAL(triggered(QAction*)), self, SLOT(changeVO(QAction*)));
    VideoRendererId* vid = nullptr;
    while ((vid = VideoRenderer::next(vid))) {
        if (*vid == VideoRendererId_OpenGLWindow || *vid == VideoRendererId_GraphicsItem)
            continue;
        QAction* vo = voMenu->addAction(QString::fromLatin1(VideoRenderer::name(*vid)));
        vo->setData(*vid);
        vo->setCheckable(true);
    }
    m_voActions = voMenu->actions();
    if (!m_voActions.isEmpty()) {
        m_voAction = m_voActions.first();
        m_voAction->setChecked(true);
    }
    m_menus << voMenu;

    QObject::connect(speedBox, SIGNAL(valueChanged(double)), self, SLOT(onSpinBoxChanged(double)));
}

// ---------------------------------------------------------------- player start

void PlayWidgetCore::initPlayer()
{
    m_player = new AVPlayer(m_self);
    m_playerReady = true;
    VideoRenderer* renderer = VideoRenderer::create(m_self->property("rendererId").toInt());
    if (!renderer || !renderer->isAvailable() || !renderer->widget())
        reportRendererUnusable();
    installRenderer(renderer);
    m_subtitle->setPlayer(m_player);

    auto* filter = new EventFilter(m_player);
    qApp->installEventFilter(filter);
    QObject::connect(filter, SIGNAL(helpRequested()), m_self, SLOT(help()));
    QObject::connect(filter, SIGNAL(showNextOSD()), m_self, SLOT(showNextOSD()));

    onCaptureConfigChanged();
    onAVFilterVideoConfigChanged();
    onAVFilterAudioConfigChanged();

    Config* config = &Config::instance();
    QObject::connect(config, SIGNAL(forceFrameRateChanged()), m_self, SLOT(setFrameRate()));
    QObject::connect(config, SIGNAL(captureDirChanged(QString)), m_self, SLOT(onCaptureConfigChanged()));
    QObject::connect(config, SIGNAL(captureFormatChanged(QString)), m_self, SLOT(onCaptureConfigChanged()));
    QObject::connect(config, SIGNAL(captureQualityChanged(int)), m_self, SLOT(onCaptureConfigChanged()));
    QObject::connect(config, SIGNAL(avfilterVideoChanged()), m_self, SLOT(onAVFilterVideoConfigChanged()));
    QObject::connect(config, SIGNAL(avfilterAudioChanged()), m_self, SLOT(onAVFilterAudioConfigChanged()));
    QObject::connect(config, SIGNAL(bufferValueChanged()), m_self, SLOT(onBufferValueChanged()));
    QObject::connect(config, SIGNAL(abortOnTimeoutChanged()), m_self, SLOT(onAbortOnTimeoutChanged()));

    QObject::connect(m_downloadBtn, SIGNAL(clicked()), m_self, SIGNAL(sendNewDownload()));
    if (m_traits.chatAndCamera) {
        QObject::connect(m_chatBtn, SIGNAL(clicked()), m_self, SIGNAL(clickedBtnIChat()));
        QObject::connect(m_cameraBtn, SIGNAL(clicked()), m_self, SIGNAL(clickedBtnCamera()));
    }
    QObject::connect(m_forwardBtn, SIGNAL(clicked()), m_player, SLOT(seekForward()));
    QObject::connect(m_backwardBtn, SIGNAL(clicked()), m_player, SLOT(seekBackward()));
    QObject::connect(m_volumeBtn, SIGNAL(clicked()), m_self, SLOT(showHideVolumeBar()));
    QObject::connect(m_volumeSlider, SIGNAL(sliderPressed()), m_self, SLOT(setVolume()));
    QObject::connect(m_volumeSlider, SIGNAL(valueChanged(int)), m_self, SLOT(setVolume()));

    QObject::connect(m_player, SIGNAL(seekFinished(qint64)), m_self, SLOT(onSeekFinished(qint64)));
    QObject::connect(m_player, SIGNAL(mediaStatusChanged(QtAV::MediaStatus)), m_self, SLOT(onMediaStatusChanged()));
    QObject::connect(m_player, SIGNAL(bufferProgressChanged(qreal)), m_self, SLOT(onBufferProgress(qreal)));
    QObject::connect(m_player, SIGNAL(error(QtAV::AVError)), m_self, SLOT(handleError(QtAV::AVError)));
    QObject::connect(m_player, SIGNAL(started()), m_self, SLOT(onStartPlay()));
    QObject::connect(m_player, SIGNAL(stopped()), m_self, SLOT(onStopPlay()));
    QObject::connect(m_player, SIGNAL(paused(bool)), m_self, SLOT(onPaused(bool)));
    QObject::connect(m_player, SIGNAL(speedChanged(qreal)), m_self, SLOT(onSpeedChange(qreal)));
    QObject::connect(m_player, SIGNAL(positionChanged(qint64)), m_self, SLOT(onPositionChange(qint64)));

    QObject::connect(m_videoEQ, SIGNAL(brightnessChanged(int)), m_self, SLOT(onBrightnessChanged(int)));
    QObject::connect(m_videoEQ, SIGNAL(contrastChanged(int)), m_self, SLOT(onContrastChanged(int)));
    QObject::connect(m_videoEQ, SIGNAL(hueChanegd(int)), m_self, SLOT(onHueChanged(int)));
    QObject::connect(m_videoEQ, SIGNAL(saturationChanged(int)), m_self, SLOT(onSaturationChanged(int)));

    QMetaObject::invokeMethod(m_self, "ready");
}

bool PlayWidgetCore::installRenderer(VideoRenderer* renderer)
{
    if (!renderer)
        return false;
    if (!renderer->widget()) {
        reportRendererWithoutWidget();
        return false;
    }
    if (m_renderer) {
        m_renderer->uninstallFilter(m_osdFilter);
        m_renderer->uninstallFilter(m_subtitle);
    }
    renderer->widget()->setAttribute(Qt::WA_MouseTracking);
    m_player->setRenderer(renderer);
    if (m_renderer && m_renderer->widget()) {
        QWidget* old = m_renderer->widget();
        m_playerLayout->removeWidget(old);
        const bool deleteOnClose = old->testAttribute(Qt::WA_DeleteOnClose);
        old->close();
        if (!deleteOnClose)
            delete m_renderer;
    }
    m_renderer = renderer;
    m_playerLayout->addWidget(renderer->widget());
    if (m_voAction)
        m_voAction->setChecked(false);
    for (QAction* action : qAsConst(m_voActions)) {
        if (action->data().toInt() == renderer->id()) {
            m_voAction = action;
            break;
        }
    }
    if (m_voAction)
        m_voAction->setChecked(true);
    m_rendererLabel->setText(QString());

    const VideoRendererId id = m_player->renderer()->id();
    if (id == VideoRendererId_GLWidget || id == VideoRendererId_GLWidget2 || id == VideoRendererId_OpenGLWidget) {
        m_videoEQ->setEngines({VideoEQConfigPage::EngineLibswscale, VideoEQConfigPage::EngineGlsl});
        m_videoEQ->setEngine(VideoEQConfigPage::EngineGlsl);
        m_player->renderer()->forcePreferredPixelFormat(true);
    } else if (id == VideoRendererId_XV) {
        m_videoEQ->setEngines({VideoEQConfigPage::EngineXv});
        m_videoEQ->setEngine(VideoEQConfigPage::EngineXv);
        m_player->renderer()->forcePreferredPixelFormat(true);
    } else {
        m_videoEQ->setEngines({VideoEQConfigPage::EngineLibswscale});
        m_videoEQ->setEngine(VideoEQConfigPage::EngineLibswscale);
        m_player->renderer()->forcePreferredPixelFormat(false);
    }
    onVideoEQEngineChanged();
    renderer->installFilter(m_osdFilter);
    renderer->installFilter(m_subtitle);
    if (renderer->opengl())
        onUserShaderChanged();
    return true;
}

// ---------------------------------------------------------------- playback

void PlayWidgetCore::applyPlayerOptions()
{
    Config& config = Config::instance();
    m_player->setFrameRate(config.forceFrameRate());
    if (!m_repeatEnableAction->isChecked())
        m_repeatCount = 0;
    m_player->setInterruptOnTimeout(config.abortOnTimeout());
    m_player->setInterruptTimeout(qint64(config.timeout() * 1000.0));
    m_player->setBufferMode(BufferPackets);
    m_player->setBufferValue(config.bufferValue());
    m_player->setRepeat(m_repeatCount);
    m_player->setPriority(DecoderConfigPage::decoderIdsFromNames(config.decoderPriorityNames()));
    m_player->setOptionsForAudioCodec(m_decoderPage->audioCodecOptions());
    m_player->setOptionsForVideoCodec(m_decoderPage->videoCodecOptions());
    if (config.avformatOptionsEnabled())
        m_player->setOptionsForFormat(config.avformatOptions());
}

void PlayWidgetCore::playName(const QString& name)
{
    m_file = name;
    if (!m_playerReady) {
        m_pendingPlay = true;
        return;
    }
    m_title = titleFor(m_file);
    m_self->setWindowTitle(m_title);
    m_player->stop();
    // The previous medium's last frame does not stand for the new one while it opens (or
    // fails to).
    clearPicture();
    applyPlayerOptions();
    qDebug() << Config::instance().avformatOptions();

    PlayListItem item;
    item.setUrl(m_file);
    item.setTitle(m_title);
    item.setLastPosition(0);
    m_history->removeUrl(item.url());
    m_history->insertItem(item, 0);
    m_player->play(name);
}

void PlayWidgetCore::playUrl(const QUrl& url)
{
    const QString text = playTextFor(url);
    if (text.isEmpty() && !url.isEmpty()) {
        qWarning("refused a media address with control characters");
        emitLoadMediaError();
        return;
    }
    playName(text);
}

void PlayWidgetCore::processPendingActions()
{
    if (!m_pendingPlay)
        return;
    m_pendingPlay = false;
    playName(m_file);
}

void PlayWidgetCore::togglePlayPause()
{
    if (!m_player)
        return;
    if (m_player->isPlaying()) {
        qDebug("isPaused = %d", m_player->isPaused());
        m_player->pause(!m_player->isPaused());
        return;
    }
    if (m_file.isEmpty())
        return;
    playName(m_file);
    m_playPauseBtn->setIcon(QIcon(QLatin1String(kPauseIcon)));
}

void PlayWidgetCore::onPaused(bool paused)
{
    if (paused) {
        qDebug("start pausing...");
        m_playPauseBtn->setIcon(QIcon(QLatin1String(kPlayIcon)));
    } else {
        qDebug("stop pausing...");
        m_playPauseBtn->setIcon(QIcon(QLatin1String(kPauseIcon)));
    }
}

void PlayWidgetCore::onStartPlay()
{
    if (m_renderer)
        m_renderer->setRegionOfInterest(QRectF());
    m_file = m_player->file();
    m_title = titleFor(m_file);
    m_self->setWindowTitle(m_title);
    m_playPauseBtn->setIcon(QIcon(QLatin1String(kPauseIcon)));

    // A live stream has no known length: its slider range is empty and its length 0.
    qint64 start = m_player->mediaStartPosition();
    qint64 stop = m_player->mediaStopPosition();
    if (stop <= start)
        stop = start = 0;
    m_timeSlider->setMinimum(toInt(start));
    m_timeSlider->setMaximum(toInt(stop));
    m_timeSlider->setValue(0);
    m_timeSlider->setEnabled(m_player->isSeekable());
    m_end->setText(clockText(stop));
    setVolume();
    QTimer::singleShot(kCursorTimeoutMs, m_self, SLOT(tryHideControlBar()));
    holdScreen(true);
    initAudioTrackMenu();
    m_repeatA->setMinimumTime(timeOf(start));
    m_repeatA->setMaximumTime(timeOf(stop));
    m_repeatB->setMinimumTime(timeOf(start));
    m_repeatB->setMaximumTime(timeOf(stop));
    m_repeatA->setTime(timeOf(m_player->startPosition()));
    m_repeatB->setTime(timeOf(m_player->stopPosition()));
    m_cursorTimer = m_self->startTimer(kCursorTimeoutMs, Qt::CoarseTimer);

    PlayListItem item = m_history->rowItem(0);
    item.setUrl(m_file);
    item.setTitle(m_title);
    item.setDuration(m_player->duration());
    m_history->replaceItem(item, 0);
    updateChannelMenu();
    if (m_statisticsView && m_statisticsView->isVisible())
        m_statisticsView->updateStatistics(m_player->statistics());
}

void PlayWidgetCore::onStopPlay()
{
    Config& config = Config::instance();
    m_player->setPriority(DecoderConfigPage::decoderIdsFromNames(config.decoderPriorityNames()));
    if (m_player->currentRepeat() >= 0 && m_player->currentRepeat() < m_player->repeat())
        return;
    m_player->setFrameRate(config.forceFrameRate());
    m_player->setOptionsForAudioCodec(m_decoderPage->audioCodecOptions());
    m_player->setOptionsForVideoCodec(m_decoderPage->videoCodecOptions());
    if (config.avformatOptionsEnabled())
        m_player->setOptionsForFormat(config.avformatOptions());

    m_playPauseBtn->setIcon(QIcon(QLatin1String(kPlayIcon)));
    m_timeSlider->setValue(0);
    qDebug(">>>>>>>>>>>>>>disable slider");
    m_timeSlider->setDisabled(true);
    m_timeSlider->setMinimum(0);
    m_timeSlider->setMaximum(0);
    m_current->setText(QStringLiteral("00:00:00"));
    m_end->setText(QStringLiteral("00:00:00"));
    tryShowControlBar();
    holdScreen(false);

    m_repeatEnableAction->setChecked(false);
    m_repeatAction->defaultWidget()->setEnabled(false);
    m_repeatCount = 0;
    m_player->setRepeat(0);
    m_player->setTimeRange(0, kWholeMedium);
    m_self->killTimer(m_cursorTimer);
    m_cursorTimer = 0;
    m_self->unsetCursor();
    if (m_preview)
        m_preview->setFile(QString());
    clearPicture();
}

void PlayWidgetCore::clearPicture()
{
    if (m_renderer)
        m_renderer->receive(VideoFrame());
}

void PlayWidgetCore::onMediaStatusChanged(QObject* sender)
{
    auto* player = qobject_cast<AVPlayer*>(sender);
    if (!player) {
        qWarning() << "invalid sender() " << sender;
        return;
    }
    const QString status = statusText(player->mediaStatus(), invalidMediaText(), m_traits.className);
    if (status.isEmpty())
        onStopPlay();
    qDebug() << "status changed " << status;
    m_self->setWindowTitle(status + QLatin1Char(' ') + m_title);
}

void PlayWidgetCore::onBufferProgress(qreal progress)
{
    m_self->setWindowTitle(bufferingText(progress, m_player->bufferSpeed()) + m_title);
}

void PlayWidgetCore::onPositionChange(qint64 pos)
{
    if (m_player->isSeekable())
        m_timeSlider->setValue(toInt(pos));
    m_current->setText(clockText(pos));
}

void PlayWidgetCore::stopUnload()
{
    if (m_player)
        m_player->stop();
}

void PlayWidgetCore::showNextOSD()
{
    if (m_osdFilter)
        m_osdFilter->useNextShowType();
}

// ---------------------------------------------------------------- seeking and preview

void PlayWidgetCore::showPreviewAt(int value)
{
    m_preview->setTimestamp(value);
    m_preview->preview();
    m_preview->setWindowFlags(m_preview->windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_preview->resize(Config::instance().previewWidth(), Config::instance().previewHeight());
}

void PlayWidgetCore::seek(int value)
{
    if (!m_player)
        return;
    m_player->setSeekType(AccurateSeek);
    m_player->seek(qint64(value));
    if (!m_preview || !Config::instance().previewEnabled())
        return;
    showPreviewAt(value);
    log("seek", __LINE__);
    m_preview->show();
}

void PlayWidgetCore::seek()
{
    seek(m_timeSlider->value());
}

void PlayWidgetCore::onSeekFinished(qint64 pos)
{
    qDebug("seek finished at %lld/%lld", pos, m_player->position());
}

void PlayWidgetCore::onTimeSliderHover(int pos, int value)
{
    if (!isEmbedded())
        return;
    const QPoint gpos = m_self->mapToGlobal(m_timeSlider->pos() + QPoint(pos, 0));
    QToolTip::showText(gpos, clockText(value));
    if (!Config::instance().previewEnabled() || !m_player)
        return;
    if (!m_preview)
        m_preview = new VideoPreviewWidget();
    m_preview->setFile(m_player->file());
    showPreviewAt(value);
    m_preview->move(gpos.x() - m_preview->width() / 2, gpos.y() - m_preview->height());
    m_preview->show();
}

void PlayWidgetCore::onTimeSliderLeave()
{
    if (m_preview && m_preview->isVisible())
        m_preview->hide();
}

// ---------------------------------------------------------------- volume

void PlayWidgetCore::setVolume()
{
    AudioOutput* ao = m_player ? m_player->audio() : nullptr;
    if (!ao)
        return;
    const int v = m_volumeSlider->value();
    if (qAbs(int(ao->volume() / kVolumeStep) - v) > 1)
        ao->setVolume(v * kVolumeStep);
}

void PlayWidgetCore::showHideVolumeBar()
{
    m_volumeSlider->setVisible(m_volumeSlider->isHidden());
}

void PlayWidgetCore::syncVolumeUi(qreal volume)
{
    const int v = int(volume / kVolumeStep);
    if (m_volumeSlider->value() != v)
        m_volumeSlider->setValue(v);
}

// ---------------------------------------------------------------- window state

void PlayWidgetCore::tryShowControlBar()
{
    m_self->unsetCursor();
    if (m_timeSlider->isHidden())
        m_timeSlider->show();
    if (m_controlBar->isHidden())
        m_controlBar->show();
}

void PlayWidgetCore::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_cursorTimer)
        return;
    if (!m_controlBar->isVisible())
        m_self->setCursor(Qt::BlankCursor);
}

void PlayWidgetCore::goFullScreen()
{
    m_self->setWindowFlags(Qt::Window);
    m_self->showFullScreen();
    qDebug("qt av test 222");
}

void PlayWidgetCore::leaveFullScreen(const char* debugText)
{
    m_self->setWindowFlags(Qt::SubWindow);
    resetPlayerNormal();
    m_self->showNormal();
    if (debugText)
        qDebug("%s", debugText);
}

void PlayWidgetCore::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || !isFullScreenWindow())
        return;
    qDebug("qt av test 111");
    leaveFullScreen(nullptr);
}

void PlayWidgetCore::resetPlayerNormal()
{
    if (!m_renderer || !m_renderer->widget() || !m_self->parentWidget())
        return;
    const QSize s = m_self->parentWidget()->rect().size();
    log("resetPlayerNormal", __LINE__) << s;
    m_self->resize(s - QSize(1, 1));
    m_self->resize(s);
    m_renderer->widget()->resize(s + QSize(1, 1));
    m_renderer->widget()->resize(s);
    // A widget of fixed size (the pages' players) keeps its size through the resizes above,
    // and once nothing plays no frame lays the picture out again: the layout puts it back
    // above the time slider and the control bar now.
    if (QLayout* layout = m_self->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

void PlayWidgetCore::workaroundRendererSize()
{
    if (!m_renderer || !m_renderer->widget())
        return;
    log("workaroundRendererSize", __LINE__);
    const QSize s = m_self->rect().size();
    m_renderer->widget()->resize(s + QSize(1, 1));
    m_renderer->widget()->resize(s);
}

void PlayWidgetCore::logResize()
{
    log("resizeEvent", __LINE__);
}

void PlayWidgetCore::closeEvent(QCloseEvent* event)
{
    Q_UNUSED(event)
    if (m_player)
        m_player->stop();
    QCoreApplication::quit();
}

void PlayWidgetCore::saveAndRelease()
{
    // The player goes with the widget's children, after this class is gone: nothing it
    // emits on the way may reach the widget's slots any more.
    if (m_player)
        QObject::disconnect(m_player, nullptr, m_self, nullptr);
    if (m_preview) {
        m_preview->close();
        delete m_preview;
        m_preview = nullptr;
    }
    m_history->save();
    m_playList->save();
    if (!m_volumeSlider->parentWidget())
        delete m_volumeSlider;
    delete m_statisticsView;
    m_statisticsView = nullptr;
    // A menu gives its widget actions' widgets back when it goes; each action then deletes
    // its own widget (the lists, the picture and decoder pages, the menu rows).
    qDeleteAll(m_menus);
    m_menus.clear();
    qDeleteAll(m_widgetActions);
    m_widgetActions.clear();
    m_playList = m_history = nullptr;
    m_videoEQ = nullptr;
    m_decoderPage = nullptr;
    m_repeatAction = nullptr;
    m_audioTrackMenu = m_channelMenu = nullptr;
    m_audioTrackAction = m_channelAction = m_aspectRatioAction = m_voAction = m_repeatEnableAction = nullptr;
    m_voActions.clear();
}

// ---------------------------------------------------------------- menus

void PlayWidgetCore::onSpinBoxChanged(double value)
{
    if (m_player)
        m_player->setSpeed(value);
}

void PlayWidgetCore::toggleRepeat(bool on)
{
    m_repeatEnableAction->setChecked(on);
    m_repeatAction->defaultWidget()->setEnabled(on);
    m_repeatCount = on ? m_repeatBox->value() : 0;
    if (!m_player)
        return;
    m_player->setRepeat(m_repeatCount);
    if (!on) {
        m_player->setTimeRange(0, kWholeMedium);
        return;
    }
    m_player->setStartPosition(msecsOf(m_repeatA->time()));
    if (m_repeatB->time() > m_repeatA->time())
        m_player->setStopPosition(msecsOf(m_repeatB->time()));
}

void PlayWidgetCore::setRepeateMax(int max)
{
    m_repeatCount = max;
    if (m_player)
        m_player->setRepeat(max);
}

void PlayWidgetCore::repeatAChanged(const QTime& time)
{
    if (m_player)
        m_player->setStartPosition(msecsOf(time));
}

void PlayWidgetCore::repeatBChanged(const QTime& time)
{
    if (m_player && time > m_repeatA->time())
        m_player->setStopPosition(msecsOf(time));
}

void PlayWidgetCore::changeClockType(QAction* action)
{
    action->setChecked(true);
    if (!m_player)
        return;
    const int type = action->data().toInt();
    if (type < 0) {
        m_player->masterClock()->setClockAuto(true);
        return;
    }
    m_player->masterClock()->setClockAuto(false);
    m_player->masterClock()->setClockType(AVClock::ClockType(type));
}

void PlayWidgetCore::toggoleSubtitleEnabled(bool enabled)
{
    m_subtitle->setEnabled(enabled);
}

void PlayWidgetCore::toggleSubtitleAutoLoad(bool autoLoad)
{
    m_subtitle->setAutoLoad(autoLoad);
}

void PlayWidgetCore::openSubtitle()
{
    const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open a subtitle file"));
    if (!file.isEmpty())
        m_subtitle->setFile(file);
}

void PlayWidgetCore::setSubtitleEngine(QObject* sender)
{
    if (auto* box = qobject_cast<QComboBox*>(sender))
        m_subtitle->setEngines(QStringList() << box->currentData().toString());
}

void PlayWidgetCore::setSubtitleCharset(QObject* sender)
{
    if (auto* box = qobject_cast<QComboBox*>(sender))
        m_subtitle->setCodec(box->currentData().toByteArray());
}

void PlayWidgetCore::initAudioTrackMenu()
{
    int track = -1;
    QList<QAction*> actions;
    int count = 0;
    auto addExternal = [&] {
        QAction* a = m_audioTrackMenu->addAction(tr("External"));
        a->setData(-1);
        a->setCheckable(true);
        a->setChecked(false);
        actions << a;
        m_audioTrackAction = nullptr;
    };
    if (!m_player) {
        addExternal();
    } else {
        track = m_player->currentAudioStream();
        actions = m_audioTrackMenu->actions();
        count = m_player->audioStreamCount();
        log("initAudioTrackMenu", __LINE__);
        if (m_audioTrackAction && actions.size() == count + 1 && m_audioTrackAction->data().toInt() == track)
            return;
        while (actions.size() > count + 1) {
            QAction* last = actions.takeLast();
            m_audioTrackMenu->removeAction(last);
            if (last == m_audioTrackAction)
                m_audioTrackAction = nullptr;
            delete last;
        }
        if (actions.isEmpty())
            addExternal();
        while (actions.size() < count + 1) {
            const int n = actions.size() - 1;
            QAction* a = m_audioTrackMenu->addAction(QString::number(n));
            a->setData(n);
            a->setCheckable(true);
            a->setChecked(false);
            actions << a;
        }
    }
    const bool external = m_player && !m_player->externalAudio().isEmpty();
    for (QAction* a : qAsConst(actions)) {
        if (a->data().toInt() == track && track >= 0) {
            if (m_player && !external) {
                qDebug("track found!!!!!");
                m_audioTrackAction = a;
                a->setChecked(true);
            }
        } else {
            a->setChecked(false);
        }
    }
    if (external)
        m_audioTrackAction = actions.first();
    if (m_audioTrackAction)
        m_audioTrackAction->setChecked(true);
}

void PlayWidgetCore::changeAudioTrack(QAction* action)
{
    const int track = action->data().toInt();
    if (action == m_audioTrackAction && track >= 0) {
        action->toggle();
        return;
    }
    if (track >= 0) {
        if (!m_player) {
            action->toggle();
            return;
        }
        m_player->setExternalAudio(QString());
        if (!m_player->setAudioStream(track)) {
            action->toggle();
            return;
        }
    } else {
        const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open an external audio track"));
        if (file.isEmpty() || !m_player) {
            action->toggle();
            return;
        }
        m_player->setExternalAudio(file);
    }
    if (m_audioTrackAction)
        m_audioTrackAction->setChecked(false);
    m_audioTrackAction = action;
    action->setChecked(true);
    if (m_statisticsView && m_statisticsView->isVisible())
        m_statisticsView->updateStatistics(m_player->statistics());
}

void PlayWidgetCore::changeChannel(QAction* action)
{
    // The entries share an exclusive group, which may have left the current one checked
    // already: it simply stays checked.
    if (action == m_channelAction) {
        action->setChecked(true);
        return;
    }
    const auto layout = AudioFormat::ChannelLayout(action->data().toInt());
    AudioOutput* ao = m_player ? m_player->audio() : nullptr;
    if (!ao) {
        qWarning("No audio output!");
        return;
    }
    if (m_channelAction)
        m_channelAction->setChecked(false);
    m_channelAction = action;
    action->setChecked(true);
    if (!ao->close()) {
        qWarning("close audio failed");
        return;
    }
    AudioFormat format = ao->audioFormat();
    format.setChannelLayout(layout);
    ao->setAudioFormat(format);
    if (!ao->open())
        qWarning("open audio failed");
}

void PlayWidgetCore::updateChannelMenu()
{
    if (m_channelAction)
        m_channelAction->setChecked(false);
    AudioOutput* ao = m_player ? m_player->audio() : nullptr;
    if (!ao)
        return;
    const int layout = ao->audioFormat().channelLayout();
    for (QAction* a : m_channelMenu->actions()) {
        if (a->data().toInt() == layout) {
            m_channelAction = a;
            a->setChecked(true);
            return;
        }
    }
}

void PlayWidgetCore::switchAspectRatio(QAction* action)
{
    qreal ratio = action->data().toDouble();
    if (action == m_aspectRatioAction && ratio != -2) {
        action->toggle();
        return;
    }
    VideoRenderer* renderer = m_player ? m_player->renderer() : nullptr;
    if (ratio == 0) {
        if (renderer)
            renderer->setOutAspectRatioMode(VideoAspectRatio);
    } else if (ratio == -1) {
        if (renderer)
            renderer->setOutAspectRatioMode(RendererAspectRatio);
    } else {
        if (ratio == -2)
            ratio = QInputDialog::getDouble(nullptr, tr("Aspect ratio"), QString(), 1.0, -2147483647, 2147483647, 1);
        // A ratio of 0 or less cannot be drawn: the previous choice stays.
        if (ratio <= 0) {
            action->setChecked(action == m_aspectRatioAction);
            return;
        }
        if (renderer) {
            renderer->setOutAspectRatioMode(CustomAspectRation);
            renderer->setOutAspectRatio(ratio);
        }
    }
    m_aspectRatioAction->setChecked(false);
    m_aspectRatioAction = action;
    action->setChecked(true);
}

void PlayWidgetCore::changeVO(QAction* action)
{
    if (action == m_voAction) {
        action->toggle();
        return;
    }
    VideoRenderer* renderer = VideoRenderer::create(action->data().toInt());
    if (!renderer || !renderer->isAvailable()) {
        delete renderer;
        action->toggle();
        reportRendererNotAvailable();
        return;
    }
    if (!m_player || !installRenderer(renderer)) {
        if (!m_player)
            delete renderer;
        action->toggle();
    }
}

// ---------------------------------------------------------------- picture

void PlayWidgetCore::applyPicture(int value, bool (VideoRenderer::*rendererSet)(qreal), qreal pageValue,
                                  void (AVPlayer::*playerSet)(int))
{
    VideoRenderer* renderer = m_player ? m_player->renderer() : nullptr;
    if (!renderer)
        return;
    if (m_videoEQ->engine() != VideoEQConfigPage::EngineLibswscale && (renderer->*rendererSet)(pageValue)) {
        (m_player->*playerSet)(0);
    } else {
        (renderer->*rendererSet)(0);
        (m_player->*playerSet)(value);
    }
}

void PlayWidgetCore::onBrightnessChanged(int value)
{
    applyPicture(value, &VideoRenderer::setBrightness, m_videoEQ->brightness(), &AVPlayer::setBrightness);
}

void PlayWidgetCore::onContrastChanged(int value)
{
    applyPicture(value, &VideoRenderer::setContrast, m_videoEQ->contrast(), &AVPlayer::setContrast);
}

void PlayWidgetCore::onHueChanged(int value)
{
    applyPicture(value, &VideoRenderer::setHue, m_videoEQ->hue(), &AVPlayer::setHue);
}

void PlayWidgetCore::onSaturationChanged(int value)
{
    applyPicture(value, &VideoRenderer::setSaturation, m_videoEQ->saturation(), &AVPlayer::setSaturation);
}

void PlayWidgetCore::onVideoEQEngineChanged()
{
    VideoRenderer* renderer = m_player ? m_player->renderer() : nullptr;
    if (!renderer)
        return;
    if (m_videoEQ->engine() == VideoEQConfigPage::EngineLibswscale && renderer->id() != VideoRendererId_X11) {
        renderer->forcePreferredPixelFormat(true);
        renderer->setPreferredPixelFormat(VideoFormat::Format_RGB32);
    } else {
        renderer->forcePreferredPixelFormat(false);
    }
    onBrightnessChanged(int(m_videoEQ->brightness() * 100.0));
    onContrastChanged(int(m_videoEQ->contrast() * 100.0));
    onHueChanged(int(m_videoEQ->hue() * 100.0));
    onSaturationChanged(int(m_videoEQ->saturation() * 100.0));
}

// ---------------------------------------------------------------- settings reactions

void PlayWidgetCore::setFrameRate()
{
    if (m_player)
        m_player->setFrameRate(Config::instance().forceFrameRate());
}

void PlayWidgetCore::onCaptureConfigChanged()
{
    if (!m_player)
        return;
    Config& config = Config::instance();
    VideoCapture* capture = m_player->videoCapture();
    capture->setCaptureDir(config.captureDir());
    capture->setQuality(config.captureQuality());
    if (config.captureFormat().toLower() == QLatin1String("original")) {
        capture->setOriginalFormat(true);
    } else {
        capture->setOriginalFormat(false);
        capture->setSaveFormat(config.captureFormat());
    }
}

void PlayWidgetCore::onAVFilterVideoConfigChanged()
{
    if (!m_player)
        return;
    const Config& config = Config::instance();
    m_videoFilter = replaceFilter(m_player, m_videoFilter, m_self, config.avfilterVideoEnabled(),
                                  config.avfilterVideoOptions(), std::numeric_limits<int>::max());
}

void PlayWidgetCore::onAVFilterAudioConfigChanged()
{
    if (!m_player)
        return;
    const Config& config = Config::instance();
    m_audioFilter = replaceFilter(m_player, m_audioFilter, m_self, config.avfilterAudioEnabled(),
                                  config.avfilterAudioOptions());
}

void PlayWidgetCore::onBufferValueChanged()
{
    if (m_player)
        m_player->setBufferValue(Config::instance().bufferValue());
}

void PlayWidgetCore::onAbortOnTimeoutChanged()
{
    if (m_player)
        m_player->setInterruptOnTimeout(Config::instance().abortOnTimeout());
}

void PlayWidgetCore::onUserShaderChanged()
{
    if (!m_renderer || !m_renderer->opengl())
        return;
    Config& config = Config::instance();
    if (!config.userShaderEnabled()) {
        m_renderer->opengl()->setUserShader(nullptr);
        return;
    }
    if (!m_shader)
        m_shader = new DynamicShaderObject(m_self);
    m_shader->setHeader(config.fragHeader());
    m_shader->setSample(config.fragSample());
    m_shader->setPostProcess(config.fragPostProcess());
    m_renderer->opengl()->setUserShader(m_shader);
}

// ---------------------------------------------------------------- dialogs and windows

void PlayWidgetCore::openFile()
{
    const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open a media file"), Config::instance().lastFile());
    if (file.isEmpty())
        return;
    Config::instance().setLastFile(file);
    playName(file);
}

void PlayWidgetCore::openUrl()
{
    const QString url = QInputDialog::getText(nullptr, tr("Open an url"), tr("Url"));
    if (!url.isEmpty())
        playName(url);
}

void PlayWidgetCore::help()
{
    const QString name = QStringLiteral("help-%1.html").arg(QLocale::system().name());
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {appDir + QLatin1Char('/') + name, QStringLiteral(":/") + name,
                                    appDir + QStringLiteral("/help.html"), QStringLiteral(":/help.html")};
    QString path = candidates.last();
    for (const QString& c : candidates) {
        if (QFile::exists(c)) {
            path = c;
            break;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Failed to open help-%s.html and help.html: %s", QLocale::system().name().toLocal8Bit().constData(),
                 file.errorString().toLocal8Bit().constData());
        return;
    }
    QMessageBox::information(nullptr, tr("Help"), QString::fromUtf8(file.readAll()));
}

void PlayWidgetCore::donate()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://ffmpeg.org/donations.html")));
}

void PlayWidgetCore::setup()
{
    ConfigDialog::showInstance();
}

void PlayWidgetCore::showInfo()
{
    if (!m_statisticsView)
        m_statisticsView = new StatisticsView();
    if (m_player)
        m_statisticsView->updateStatistics(m_player->statistics());
    m_statisticsView->show();
}

void PlayWidgetCore::onTVMenuClick(QObject* tvView)
{
    auto* tv = qobject_cast<QWidget*>(tvView);
    tv->show();
    // One connection per widget, however often the window is asked for.
    QObject::connect(tv, SIGNAL(clicked(QString,QString)), m_self, SLOT(onPlayListClick(QString,QString)),
                     Qt::UniqueConnection);
    tv->setMaximumHeight(QGuiApplication::primaryScreen()->geometry().height());
    tv->setMinimumHeight(tv->width() * 2);
}

void PlayWidgetCore::playOnlineVideo(QAction* action)
{
    playName(action->data().toString());
}
