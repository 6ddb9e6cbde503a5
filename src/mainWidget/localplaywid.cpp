/*
 * Wraps the designer-built panel: keeps the last path given, plays local files through the
 * embedded player and stops playback before announcing a close.
 */
#include "localplaywid.h"
#include "ui_localplaywid.h"

#include "player/qtavplaywidget.h"

#include <QUrl>

LocalPlayWid::LocalPlayWid(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::LocalPlayWid)
{
    ui->setupUi(this);
    // Raised so the title bar and close button stack above the player.
    ui->widget->raise();
    ui->btnClose->raise();
    ui->playWid->setDownloadBtnVisible(false);
}

LocalPlayWid::~LocalPlayWid()
{
    delete ui;
}

QtAVPlayWidget* LocalPlayWid::player() const
{
    return ui->playWid;
}

void LocalPlayWid::playFile(QString path)
{
    m_path = path;
    if (!path.isEmpty())
        ui->playWid->play(QUrl::fromLocalFile(path));
}

void LocalPlayWid::closedPlayer()
{
    if (ui->playWid->isPlaying())
        ui->playWid->stopUnload();
}

void LocalPlayWid::on_btnClose_clicked()
{
    // Playback is stopped before closeWidget goes out.
    closedPlayer();
    emit closeWidget();
}
