/*
 * Handles the detail reply of an advert item. The reply first pops the busy cursor of the press. A
 * type 1 reply then goes through the live opening, which starts the teacher's broadcast first.
 * Types 2 to 4 emit the record read from their prefixed keys.
 */
#include "basemediadata.h"

#include "detailsrecord.h"
#include "postdatajson.h"

#include <QGuiApplication>

baseMediaData::baseMediaData(QWidget* parent)
    : BaseMediaWidget(parent)
{
    // The base class only builds the detail helper, so without this connection a press would post
    // a request whose reply nobody reads.
    connect(m_postDetail, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostUrlFinished(QNetworkReply*)));
    DetailsRecord::connectBroadcastStart(this);
}

baseMediaData::~baseMediaData() = default;

void baseMediaData::setType(int type)
{
    m_type = type;
}

void baseMediaData::slotPostUrlFinished(QNetworkReply* reply)
{
    // The press pushed one busy cursor; its reply pops it, whatever it holds.
    QGuiApplication::restoreOverrideCursor();
    QJsonObject data;
    if (!DetailsRecord::readReply(reply, "baseMediaData::slotPostUrlFinished", &data))
        return;
    // Type 1 has no key prefix, so it is tested before keyPrefix; a type outside 1 to 4 gets an
    // empty prefix and emits nothing.
    if (m_type == 1) {
        DetailsRecord::openLive(data, this);
    } else if (!DetailsRecord::keyPrefix(m_type).isEmpty()) {
        emit clickMousePressed(DetailsRecord::other(data, DetailsRecord::keyPrefix(m_type)));
    }
}
