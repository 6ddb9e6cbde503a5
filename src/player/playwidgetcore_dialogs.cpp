// PlayWidgetCore: the open, help, set-up, statistics and channel windows.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "configdialog.h"
#include "player_support/config.h"
#include "statisticsview.h"
#include "tvview.h"

#include <QtAV/QtAV.h>

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHash>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <QWidget>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- dialogs and windows

void PlayWidgetCore::openFile()
{
    // The dialog opens at the last file that was chosen. Cancelling returns an empty string, so
    // nothing is stored and nothing plays.
    const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open a media file"), Config::instance().lastFile());
    if (file.isEmpty())
        return;
    // The choice is stored before playback starts, so the next dialog opens there even if the
    // medium fails to play.
    Config::instance().setLastFile(file);
    playName(file);
}

void PlayWidgetCore::openUrl()
{
    const QString url = QInputDialog::getText(nullptr, tr("Open an url"), tr("Url"));
    if (!url.isEmpty())
        playName(url);
}

void PlayWidgetCore::about()
{
    QtAV::about();
}

void PlayWidgetCore::help()
{
    // The locale name is part of the file name, so a "de_DE" locale looks for "help-de_DE.html".
    const QString name = QStringLiteral("help-%1.html").arg(QLocale::system().name());
    const QString appDir = QCoreApplication::applicationDirPath();
    // Lookup order: the localised page next to the executable, then the localised page in the
    // resources, then the generic page next to the executable, then the generic page in the
    // resources.
    const QStringList candidates = {appDir + QLatin1Char('/') + name, QStringLiteral(":/") + name,
                                    appDir + QStringLiteral("/help.html"), QStringLiteral(":/help.html")};
    // If no candidate exists, the path stays at the last resource entry. The open below then fails
    // and the warning names both pages.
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
    // The whole page is read as UTF-8 and shown as the message box text.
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
    // The statistics window is created on the first request and kept in m_statisticsView. Later
    // calls reuse it.
    if (!m_statisticsView)
        m_statisticsView = new StatisticsView();
    // With no player, the window is shown without a refresh and keeps whatever it displayed last.
    if (m_player)
        m_statisticsView->updateStatistics(m_player->statistics());
    m_statisticsView->show();
}

void PlayWidgetCore::onTVMenuClick()
{
    // One channel window for all widgets of a class, kept for the life of the process.
    static QHash<QByteArray, TVView*> tvViews;
    // This is a reference into the hash, so assigning a new window below also stores it under this
    // class name.
    TVView*& tv = tvViews[QByteArray(m_traits.className)];
    if (!tv)
        tv = new TVView();
    tv->show();
    // One connection per widget, however often the window is asked for.
    QObject::connect(tv, SIGNAL(clicked(QString,QString)), m_self, widgetSlot(Slot::OnPlayListClick),
                     Qt::UniqueConnection);
    // The window may grow no taller than the primary screen.
    tv->setMaximumHeight(QGuiApplication::primaryScreen()->geometry().height());
    // The minimum height is twice the current width. For example, a 200-pixel-wide window is at
    // least 400 pixels tall.
    tv->setMinimumHeight(tv->width() * 2);
}

void PlayWidgetCore::playOnlineVideo(QAction* action)
{
    // The action's data holds the name or address that is handed to playName.
    playName(action->data().toString());
}
