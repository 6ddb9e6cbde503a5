#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "player_support/screensaver.h"
#include "playlistitem.h"

#include <QtAV/VideoRenderer.h>

#include <QCoreApplication>
#include <QDebug>
#include <QUrl>
#include <QWidget>

// The parts of the class: playwidgetcore_widgets.cpp (the control bar), _menus.cpp (the
// option menus and their reactions), _player.cpp (player and renderer), _playback.cpp
// (play, seek, volume), _window.cpp (full screen, cursor, teardown), _settings.cpp (the
// picture and the settings reactions), _dialogs.cpp (dialogs and windows).

using namespace QtAV;
using namespace PlayWidgetCoreParts;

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

// SLOT() of each widget slot, as the macro writes it: the slot code, then the signature.
const char* const kWidgetSlots[] = {
#define PLAYWIDGETCORE_SLOT_CODE(name, signature, slot, call) QT_STRINGIFY(QSLOT_CODE) signature,
    PLAYWIDGETCORE_SLOTS(PLAYWIDGETCORE_SLOT_CODE)
#undef PLAYWIDGETCORE_SLOT_CODE
};

} // namespace

QList<QByteArray> PlayWidgetCore::slotSignatures()
{
    QList<QByteArray> signatures;
    for (const char* code : kWidgetSlots)
        signatures << QByteArray(code + 1);
    return signatures;
}

const char* PlayWidgetCore::widgetSlot(Slot slot)
{
    return kWidgetSlots[int(slot)];
}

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
