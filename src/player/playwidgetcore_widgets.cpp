// PlayWidgetCore: building the widget, its control bar and its lists.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "osdfilter.h"
#include "player_support/config.h"
#include "playlist.h"
#include "slider.h"
#include "windoweventfilter.h"

#include <QtAV/SubtitleFilter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- construction

void PlayWidgetCore::construct()
{
    // The widget starts as a sub-window; leaveFullScreen sets this flag again after full screen
    // has replaced it with Qt::Window.
    m_self->setWindowFlags(m_self->windowFlags() | Qt::SubWindow);
    // The default renderer id is kept as a dynamic property, and initPlayer creates the renderer
    // from it.
    m_self->setProperty("rendererId", rendererIdFromName(QStringLiteral("opengl")));
    m_osdFilter = new OSDFilter(m_self);
    m_subtitle = new SubtitleFilter(m_self);
    m_self->setAttribute(Qt::WA_MouseTracking);
    // Connected before setupUi, which schedules initPlayer, and initPlayer emits ready last.
    QObject::connect(m_self, SIGNAL(ready()), m_self, widgetSlot(Slot::ProcessPendingActions));
    setupUi();
    auto* windowFilter = new WindowEventFilter(m_self);
    // This filter is installed on the widget itself, and its fullscreenChanged signal runs
    // HandleFullscreenChange.
    m_self->installEventFilter(windowFilter);
    QObject::connect(windowFilter, SIGNAL(fullscreenChanged()), m_self, widgetSlot(Slot::HandleFullscreenChange));
}

PlayList* PlayWidgetCore::makeList(const char* title, int maxRows, const char* fileName)
{
    // The menu has no parent; it is kept in m_menus and deleted in saveAndRelease.
    auto* menu = new QMenu(tr(title));
    auto* list = new PlayList(m_self);
    // The result is discarded; the call only makes sure the Config singleton exists before
    // appDataDir() is used.
    Config::instance();
    // 0 sets no row limit: the play list passes 0 and the history 20.
    if (maxRows > 0)
        list->setMaximumRows(maxRows);
    // fileName starts with '/', so it is appended straight to the data directory; the list loads
    // its stored entries right away.
    list->setStorageFile(Config::appDataDir() + QLatin1String(fileName));
    list->load();
    // Choosing an entry in either list runs the widget's Play slot with the entry's text.
    QObject::connect(list, SIGNAL(aboutToPlay(QString)), m_self, widgetSlot(Slot::Play));
    menu->addAction(widgetAction(list));
    m_menus << menu;
    return list;
}

// The action has no parent and is kept in m_widgetActions; saveAndRelease deletes it, and with it
// the widget it holds.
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
    // Left empty here; installRenderer adds the renderer's widget to it and removes the old one.
    m_playerLayout = new QVBoxLayout();

    m_controlBar = new QWidget(m_self);
    m_controlBar->setMaximumHeight(kControlBarHeight);

    m_timeSlider = new Slider(m_controlBar);
    // The time slider starts disabled; nothing in this function enables it.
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
    // The volume button and slider start without a parent and get one only when the control layout
    // takes them; saveAndRelease deletes the slider itself only if it is still parentless then.
    m_volumeBtn = toolButton(nullptr, ":/theme/dark/sound.svg");

    m_volumeSlider = new Slider(nullptr);
    m_volumeSlider->hide();
    m_volumeSlider->setOrientation(Qt::Horizontal);
    m_volumeSlider->setMinimum(0);
    m_volumeSlider->setMaximum(100);
    m_volumeSlider->setMaximumWidth(88);
    // The starting volume of 25 out of 0 to 100 is applied once through setVolume.
    m_volumeSlider->setValue(25);
    setVolume();

    // buildMenus runs only after both lists and their menus exist.
    m_playList = makeList("Play list", 0, "/playlist.qds");
    m_history = makeList("History", 20, "/history.qds");

    buildMenus();

    // From top to bottom: the video area, the time slider, then the control bar.
    mainLayout->addLayout(m_playerLayout);
    mainLayout->addWidget(m_timeSlider);
    mainLayout->addWidget(m_controlBar);

    auto* controlLayout = new QHBoxLayout();
    controlLayout->setSpacing(0);
    controlLayout->setContentsMargins(1, 1, 1, 1);
    m_controlBar->setLayout(controlLayout);
    controlLayout->addWidget(m_current);
    controlLayout->addWidget(m_rendererLabel);
    // An expanding spacer, at least as large as the play button, pushes the controls that follow
    // to the right of the time and renderer labels.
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
    // The chat and camera buttons exist only when m_traits.chatAndCamera is set; null entries get
    // no name.
    for (const auto& n : names) {
        if (n.first)
            n.first->setObjectName(QLatin1String(n.second));
    }

    QObject::connect(m_playPauseBtn, SIGNAL(clicked()), m_self, widgetSlot(Slot::TogglePlayPause));
    QObject::connect(m_timeSlider, SIGNAL(sliderMoved(int)), m_self, widgetSlot(Slot::SeekTo));
    QObject::connect(m_timeSlider, SIGNAL(sliderPressed()), m_self, widgetSlot(Slot::Seek));
    QObject::connect(m_timeSlider, SIGNAL(onLeave()), m_self, widgetSlot(Slot::OnTimeSliderLeave));
    QObject::connect(m_timeSlider, SIGNAL(onHover(int,int)), m_self, widgetSlot(Slot::OnTimeSliderHover));
    Config* config = &Config::instance();
    // Any of the four shader settings changing rebuilds the user shader through the same slot.
    for (const char* signal : {SIGNAL(userShaderEnabledChanged()), SIGNAL(fragHeaderChanged()),
                               SIGNAL(fragSampleChanged()), SIGNAL(fragPostProcessChanged())})
        QObject::connect(config, signal, m_self, widgetSlot(Slot::OnUserShaderChanged));

    // initPlayer runs on the first pass of the event loop, after construct() has returned, so the
    // player is created only once the whole UI exists.
    QTimer::singleShot(0, m_self, widgetSlot(Slot::InitPlayer));

    // Only the stored buffer value (or its default) is left afterwards: reload() reads the
    // settings file again.
    config->setBufferValue(1000);
    config->reload();
}
