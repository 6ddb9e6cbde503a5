// PlayWidgetCore: the option menus (speed, repeat, clock, subtitle, audio track, channel,
// aspect ratio, colour space, decoder, renderer) and what their entries do.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "clickablemenu.h"
#include "decoderconfigpage.h"
#include "statisticsview.h"
#include "videoeqconfigpage.h"

#include <QtAV/AVClock.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/SubtitleFilter.h>
#include <QtAV/VideoRenderer.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSpinBox>
#include <QTextCodec>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- menus

void PlayWidgetCore::buildMenus()
{
    // m_self receives every signal connected in this method. widgetSlot turns a Slot value into
    // the slot signature used for that widget.
    QObject* self = m_self;

    // Speed
    auto* speedMenu = new QMenu(tr("Speed"));
    auto* speedBox = new QDoubleSpinBox(nullptr);
    // Speeds range from 0.01x to 20x in steps of 0.01. The default of 1.0 is normal speed.
    speedBox->setRange(0.01, 20);
    speedBox->setValue(1.0);
    speedBox->setSingleStep(0.01);
    // Text that is not a valid speed reverts to the last accepted value instead of being clamped.
    speedBox->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // widgetAction wraps the spin box so that it sits inside the menu like an entry.
    speedMenu->addAction(widgetAction(speedBox));
    // m_menus collects each option menu in the order it is built here.
    m_menus << speedMenu;

    // Repeat
    auto* repeatMenu = new ClickableMenu(tr("Repeat"));
    m_repeatEnableAction = repeatMenu->addAction(tr("Enable"));
    m_repeatEnableAction->setCheckable(true);
    QObject::connect(m_repeatEnableAction, SIGNAL(toggled(bool)), self, widgetSlot(Slot::ToggleRepeat));
    m_repeatBox = new QSpinBox(nullptr);
    // -1 is the lowest count and the default. The tooltip shows it as infinite repeats, and
    // setRepeateMax forwards it to the player.
    m_repeatBox->setMinimum(-1);
    m_repeatBox->setValue(-1);
    m_repeatBox->setToolTip(QStringLiteral("-1: ") + tr("infinity"));
    QObject::connect(m_repeatBox, SIGNAL(valueChanged(int)), self, widgetSlot(Slot::SetRepeateMax));
    m_repeatA = new QTimeEdit(nullptr);
    m_repeatB = new QTimeEdit(nullptr);
    // Both ends of the repeat range are edited as hours, minutes and seconds.
    for (QTimeEdit* e : {m_repeatA, m_repeatB}) {
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        e->setToolTip(tr("negative value means from the end"));
    }
    QObject::connect(m_repeatA, SIGNAL(timeChanged(QTime)), self, widgetSlot(Slot::RepeatAChanged));
    QObject::connect(m_repeatB, SIGNAL(timeChanged(QTime)), self, widgetSlot(Slot::RepeatBChanged));
    auto* repeatWidget = new QWidget();
    auto* repeatRows = new QVBoxLayout(repeatWidget);
    // Each row is a translated label beside its control. The label text goes through tr() at the
    // time the row is built.
    const std::pair<const char*, QWidget*> rows[] = {
        {"Times", m_repeatBox}, {"From", m_repeatA}, {"To", m_repeatB}};
    for (const auto& row : rows) {
        auto* h = new QHBoxLayout();
        h->addWidget(new QLabel(tr(row.first)));
        h->addWidget(row.second);
        repeatRows->addLayout(h);
    }
    m_repeatAction = widgetAction(repeatWidget);
    // The repeat controls stay greyed out until "Enable" is checked. toggleRepeat and onStopPlay
    // switch them on and off.
    m_repeatAction->defaultWidget()->setEnabled(false);
    repeatMenu->addAction(m_repeatAction);
    m_menus << repeatMenu;

    // Clock
    auto* clockMenu = new ClickableMenu(tr("Clock"));
    // The exclusive group keeps a single clock entry checked. Its triggered signal hands the
    // chosen action to changeClockType.
    auto* clockGroup = new QActionGroup(clockMenu);
    clockGroup->setExclusive(true);
    QObject::connect(clockGroup, SIGNAL(triggered(QAction*)), self, widgetSlot(Slot::ChangeClockType));
    // Each entry's data is read by changeClockType. -1 selects automatic clock choice, and 0 or 2
    // is cast to AVClock::ClockType.
    const std::pair<const char*, int> clocks[] = {{"Auto", -1}, {"Audio", 0}, {"Video", 2}};
    for (const auto& c : clocks) {
        QAction* a = clockMenu->addAction(tr(c.first));
        a->setData(c.second);
        a->setCheckable(true);
        clockGroup->addAction(a);
    }
    // "Auto" is added first, so it starts as the checked clock.
    clockMenu->actions().first()->setChecked(true);
    clockMenu->actions().first()->setToolTip(tr("Take effect in next playback"));
    m_menus << clockMenu;

    // Subtitle
    auto* subtitleMenu = new ClickableMenu(tr("Subtitle"));
    QAction* a = subtitleMenu->addAction(tr("Enable"));
    a->setCheckable(true);
    // Both check boxes start out mirroring the subtitle filter's current state.
    a->setChecked(m_subtitle->isEnabled());
    QObject::connect(a, SIGNAL(toggled(bool)), self, widgetSlot(Slot::ToggoleSubtitleEnabled));
    a = subtitleMenu->addAction(tr("Auto load"));
    a->setCheckable(true);
    a->setChecked(m_subtitle->autoLoad());
    QObject::connect(a, SIGNAL(toggled(bool)), self, widgetSlot(Slot::ToggleSubtitleAutoLoad));
    subtitleMenu->addAction(tr("Open"), self, widgetSlot(Slot::OpenSubtitle));
    // comboRow places a label and a combo box in one menu row and connects the box's
    // activated(QString) to the given slot.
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
    comboRow("Engine", engineBox, widgetSlot(Slot::SetSubtitleEngine));
    // The filter is given the engine the box shows first, "FFmpeg", so the filter and the box
    // agree before the user picks anything.
    m_subtitle->setEngines(QStringList() << engineBox->currentData().toString());
    engineBox->setToolTip(tr("FFmpeg supports more subtitles but only render plain text") +
                          QLatin1Char('\n') + tr("LibASS supports ass styles"));
    auto* charsetBox = new QComboBox();
    charsetBox->addItem(tr("Auto detect"), QStringLiteral("AutoDetect"));
    charsetBox->addItem(tr("System"), QStringLiteral("System"));
    // Every codec name Qt reports is listed after the two special entries, with the name itself as
    // the item data.
    for (const QByteArray& codec : QTextCodec::availableCodecs())
        charsetBox->addItem(QString::fromLatin1(codec), QString::fromLatin1(codec));
    comboRow("Charset", charsetBox, widgetSlot(Slot::SetSubtitleCharset));
    // As with the engine, the filter starts with the box's first entry, "AutoDetect".
    m_subtitle->setCodec(charsetBox->currentData().toByteArray());
    charsetBox->setToolTip(tr("Auto detect requires libchardet"));
    m_menus << subtitleMenu;

    // Audio track
    m_audioTrackMenu = new ClickableMenu(tr("Audio track"));
    QObject::connect(m_audioTrackMenu, SIGNAL(triggered(QAction*)), self, widgetSlot(Slot::ChangeAudioTrack));
    // With no player yet, initAudioTrackMenu only adds the "External" entry. Stream entries are
    // added once playback starts.
    initAudioTrackMenu();
    m_menus << m_audioTrackMenu;

    // Channel
    m_channelMenu = new ClickableMenu(tr("Channel"));
    QObject::connect(m_channelMenu, SIGNAL(triggered(QAction*)), self, widgetSlot(Slot::ChangeChannel));
    auto* channelGroup = new QActionGroup(m_channelMenu);
    // Each entry's data is an AudioFormat channel layout that changeChannel casts back. "As input"
    // uses ChannelLayout_Unsupported.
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
    // No channel starts checked. On each start of playback, updateChannelMenu checks the entry
    // that matches the output's layout.
    channelGroup->setExclusive(true);
    m_menus << m_channelMenu;

    // Aspect ratio
    auto* arMenu = new ClickableMenu();
    QObject::connect(arMenu, SIGNAL(triggered(QAction*)), self, widgetSlot(Slot::SwitchAspectRatio));
    // The data values act as codes. 0 keeps the video's own ratio, -1 follows the window, -2 asks
    // the user, and a positive value is a fixed ratio such as 16/9 ≈ 1.778.
    const std::pair<QString, double> ratios[] = {{tr("Video"), 0.0},
                                                 {tr("Window"), -1.0},
                                                 {QStringLiteral("4:3"), 4.0 / 3.0},
                                                 {QStringLiteral("16:9"), 16.0 / 9.0},
                                                 {tr("Custom"), -2.0}};
    // These entries have no action group. switchAspectRatio unchecks the previous entry itself.
    for (const auto& r : ratios) {
        QAction* ar = arMenu->addAction(r.first);
        ar->setData(r.second);
        ar->setCheckable(true);
    }
    // m_aspectRatioAction tracks the checked entry and starts at "Video". switchAspectRatio relies
    // on it never being null.
    m_aspectRatioAction = arMenu->actions().first();
    m_aspectRatioAction->setChecked(true);
    m_menus << arMenu;

    // Colour space
    auto* eqMenu = new ClickableMenu(tr("Color space"));
    m_videoEQ = new VideoEQConfigPage(nullptr);
    eqMenu->addAction(widgetAction(m_videoEQ));
    QObject::connect(m_videoEQ, SIGNAL(engineChanged()), self, widgetSlot(Slot::OnVideoEQEngineChanged));
    m_menus << eqMenu;

    // Decoder
    auto* decoderMenu = new ClickableMenu(tr("Decoder"));
    m_decoderPage = new DecoderConfigPage(nullptr);
    decoderMenu->addAction(widgetAction(m_decoderPage));
    m_menus << decoderMenu;

    // Renderer
    auto* voMenu = new ClickableMenu(tr("Renderer"));
    QObject::connect(voMenu, SIGNAL(triggered(QAction*)), self, widgetSlot(Slot::ChangeVO));
    VideoRendererId* vid = nullptr;
    // VideoRenderer::next starts from the first registered id when given null, and the loop ends
    // when it returns null.
    while ((vid = VideoRenderer::next(vid))) {
        // The OpenGL-window and graphics-item renderers are left out of the menu.
        if (*vid == VideoRendererId_OpenGLWindow || *vid == VideoRendererId_GraphicsItem)
            continue;
        QAction* vo = voMenu->addAction(QString::fromLatin1(VideoRenderer::name(*vid)));
        vo->setData(*vid);
        vo->setCheckable(true);
    }
    // The first listed renderer starts checked as the current one. An empty list leaves m_voAction
    // untouched.
    m_voActions = voMenu->actions();
    if (!m_voActions.isEmpty()) {
        m_voAction = m_voActions.first();
        m_voAction->setChecked(true);
    }
    m_menus << voMenu;

    // The speed box is connected only after all menus exist. From then on, every value change goes
    // to onSpinBoxChanged.
    QObject::connect(speedBox, SIGNAL(valueChanged(double)), self, widgetSlot(Slot::OnSpinBoxChanged));
}

void PlayWidgetCore::onSpinBoxChanged(double value)
{
    // A speed change made while no player exists is not stored here, so only an existing player
    // receives it.
    if (m_player)
        m_player->setSpeed(value);
}

void PlayWidgetCore::toggleRepeat(bool on)
{
    // The menu check is set here as well, because this slot can be reached other than through the
    // check box.
    m_repeatEnableAction->setChecked(on);
    m_repeatAction->defaultWidget()->setEnabled(on);
    // When the repeat is off, the count is 0. When it is on, the count comes from the box, for
    // example -1 for endless repeats.
    m_repeatCount = on ? m_repeatBox->value() : 0;
    if (!m_player)
        return;
    m_player->setRepeat(m_repeatCount);
    if (!on) {
        // Switching the repeat off restores the whole medium, from 0 to kWholeMedium.
        m_player->setTimeRange(0, kWholeMedium);
        return;
    }
    // The time counts as milliseconds since midnight, so 00:01:30 becomes a start position of
    // 90000.
    m_player->setStartPosition(msecsOf(m_repeatA->time()));
    // B applies only if it is later than A. Otherwise the player keeps its previous stop position.
    if (m_repeatB->time() > m_repeatA->time())
        m_player->setStopPosition(msecsOf(m_repeatB->time()));
}

void PlayWidgetCore::setRepeateMax(int max)
{
    // The count is kept even without a player, so applyPlayerOptions passes it on at the next
    // play.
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
    // The same rule as in toggleRepeat: an end that is not after the start is ignored.
    if (m_player && time > m_repeatA->time())
        m_player->setStopPosition(msecsOf(time));
}

void PlayWidgetCore::changeClockType(QAction* action)
{
    // The entry is checked even with no player, so the choice is visible. The "Auto" tooltip says
    // the choice takes effect at the next playback.
    action->setChecked(true);
    if (!m_player)
        return;
    const int type = action->data().toInt();
    // A negative code hands clock selection to the player. Any other code turns that off and
    // forces the given clock type.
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
    // sender is the combo box that emitted activated. Any other sender is ignored. The item data
    // holds the engine name.
    if (auto* box = qobject_cast<QComboBox*>(sender))
        m_subtitle->setEngines(QStringList() << box->currentData().toString());
}

void PlayWidgetCore::setSubtitleCharset(QObject* sender)
{
    // The item data is a codec name, or "AutoDetect" or "System", passed on as bytes.
    if (auto* box = qobject_cast<QComboBox*>(sender))
        m_subtitle->setCodec(box->currentData().toByteArray());
}

// The menu is kept as one "External" entry (data -1) followed by one entry per stream. For
// example, two streams give "External", "0", "1". The current stream's entry is checked, or
// "External" when an external track is playing.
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
        // The method returns early if the menu already has count + 1 entries and the checked entry
        // is the current stream.
        if (m_audioTrackAction && actions.size() == count + 1 && m_audioTrackAction->data().toInt() == track)
            return;
        // Surplus stream entries are removed from the end. If one of them was checked,
        // m_audioTrackAction is cleared before the action is deleted.
        while (actions.size() > count + 1) {
            QAction* last = actions.takeLast();
            m_audioTrackMenu->removeAction(last);
            if (last == m_audioTrackAction)
                m_audioTrackAction = nullptr;
            delete last;
        }
        // "External" is always entry 0, so it is created first when the menu is empty.
        if (actions.isEmpty())
            addExternal();
        while (actions.size() < count + 1) {
            // Because "External" takes index 0, the next stream number is size - 1. For example,
            // with size 1 the new entry is "0" with data 0.
            const int n = actions.size() - 1;
            QAction* a = m_audioTrackMenu->addAction(QString::number(n));
            a->setData(n);
            a->setCheckable(true);
            a->setChecked(false);
            actions << a;
        }
    }
    // While an external track plays, no stream entry is checked, and "External" (the first entry)
    // becomes current.
    const bool external = m_player && !m_player->externalAudio().isEmpty();
    for (QAction* a : qAsConst(actions)) {
        // track stays -1 without a player, and the track >= 0 test keeps that from matching
        // "External".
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
    // Qt has already flipped a checkable action before triggered arrives. Each toggle() below
    // undoes that flip when the choice is refused.
    const int track = action->data().toInt();
    // Clicking the current stream again keeps it checked. Clicking "External" again always asks
    // for a new file.
    if (action == m_audioTrackAction && track >= 0) {
        action->toggle();
        return;
    }
    if (track >= 0) {
        if (!m_player) {
            action->toggle();
            return;
        }
        // The external track is cleared before switching to an embedded stream.
        m_player->setExternalAudio(QString());
        if (!m_player->setAudioStream(track)) {
            action->toggle();
            return;
        }
    } else {
        // The "External" entry asks for a file. Cancelling, or having no player, undoes the click.
        const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open an external audio track"));
        if (file.isEmpty() || !m_player) {
            action->toggle();
            return;
        }
        m_player->setExternalAudio(file);
    }
    // The menu has no action group, so the previous choice is unchecked by hand.
    if (m_audioTrackAction)
        m_audioTrackAction->setChecked(false);
    m_audioTrackAction = action;
    action->setChecked(true);
    // m_player is non-null here, because both branches return without one. The statistics are
    // refreshed only if that window is showing.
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
    // The entry's data is turned back into a channel layout.
    const auto layout = AudioFormat::ChannelLayout(action->data().toInt());
    AudioOutput* ao = m_player ? m_player->audio() : nullptr;
    if (!ao) {
        qWarning("No audio output!");
        return;
    }
    // The new entry becomes current before the output is reopened, so it stays checked even if the
    // reopen fails.
    if (m_channelAction)
        m_channelAction->setChecked(false);
    m_channelAction = action;
    action->setChecked(true);
    // The format is changed only after a successful close. A failed close leaves the output as it
    // was.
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
    // The old entry is unchecked first. If no entry matches the output's layout, or there is no
    // output, nothing stays checked.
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
    // Clicking the current fixed choice again undoes the click. "Custom" (-2) always asks again.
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
        // The user types the ratio with one decimal place, starting at 1.0. For example, entering
        // 2.4 sets a fixed 2.4:1.
        if (ratio == -2)
            ratio = QInputDialog::getDouble(nullptr, tr("Aspect ratio"), QString(), 1.0, -2147483647, 2147483647, 1);
        // A ratio of 0 or less cannot be drawn: the previous choice stays.
        if (ratio <= 0) {
            // The rejected entry stays checked only if it was already the current one.
            action->setChecked(action == m_aspectRatioAction);
            return;
        }
        if (renderer) {
            renderer->setOutAspectRatioMode(CustomAspectRation);
            renderer->setOutAspectRatio(ratio);
        }
    }
    // This point is reached only for an accepted choice, which then replaces the previous checked
    // entry.
    m_aspectRatioAction->setChecked(false);
    m_aspectRatioAction = action;
    action->setChecked(true);
}

void PlayWidgetCore::changeVO(QAction* action)
{
    // Clicking the current renderer again undoes the click.
    if (action == m_voAction) {
        action->toggle();
        return;
    }
    // The action's data is a renderer id. create may return null for an id it cannot build.
    VideoRenderer* renderer = VideoRenderer::create(action->data().toInt());
    if (!renderer || !renderer->isAvailable()) {
        delete renderer;
        action->toggle();
        reportRendererNotAvailable();
        return;
    }
    // Without a player, the new renderer is deleted. With a player, installRenderer takes it, and
    // a failed install undoes the click.
    if (!m_player || !installRenderer(renderer)) {
        if (!m_player)
            delete renderer;
        action->toggle();
    }
}
