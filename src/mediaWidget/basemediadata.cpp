#include "basemediadata.h"

#include "detailsrecord.h"
#include "mainwindow.h"
#include "postdatajson.h"

baseMediaData::baseMediaData(QWidget* parent)
    : BaseMediaWidget(parent)
{
    connect(m_postDetail, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostUrlFinished(QNetworkReply*)));
    // Direct: the broadcast has started (dialogs included) before the item goes on.
    if (g_mainWindow)
        connect(this, SIGNAL(startRtmpVideo(QString,QString)), g_mainWindow, SLOT(handleRtmpAll(QString,QString)),
                Qt::DirectConnection);
}

baseMediaData::~baseMediaData() = default;

void baseMediaData::setType(int type)
{
    m_type = type;
}

void baseMediaData::slotPostUrlFinished(QNetworkReply* reply)
{
    QJsonObject data;
    if (!DetailsRecord::readReply(reply, "baseMediaData::slotPostUrlFinished", &data))
        return;
    if (m_type == 1) {
        DetailsRecord::openLive(
            data, this, [this](const QString& desk, const QString& camera) { emit startRtmpVideo(desk, camera); }, {},
            [this](const QJsonObject& record) { emit clickMousePressed(record); });
    } else if (!DetailsRecord::keyPrefix(m_type).isEmpty()) {
        emit clickMousePressed(DetailsRecord::other(data, DetailsRecord::keyPrefix(m_type)));
    }
}
