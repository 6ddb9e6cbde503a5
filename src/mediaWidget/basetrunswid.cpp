/*
 * Fills the two advert places of a strip from an advert reply. Each place pairs a TrunsMedia,
 * which holds the advert data and fetches its picture, with a baseMediaData item that opens the
 * advert's course. The constructor wires the items' presses to sendMousePressed and the adverts'
 * pictures to the image labels. setMediaObject then fills or clears each place. An item is shown,
 * and has a detail target, only while its advert holds an advert.
 */
#include "basetrunswid.h"
#include "ui_basetrunswid.h"

#include "constants.h"
#include "detailsrecord.h"
#include "logprefix.h"
#include "protocol/replytext.h"
#include "trunsmedia.h"

BaseTrunsWid::BaseTrunsWid(int type, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::BaseTrunsWid)
{
    ui->setupUi(this);
    m_imgs[0] = ui->img1;
    m_imgs[1] = ui->img2;
    m_titles[0] = ui->title1;
    m_titles[1] = ui->title2;
    for (int i = 0; i < 2; ++i) {
        m_adverts[i] = new TrunsMedia(this);
        m_adverts[i]->setShownSize(m_imgs[i]->size());
        // Both adverts feed one slot; setPixmapForAll tells them apart by sender().
        connect(m_adverts[i], SIGNAL(sendPixmap(QPixmap)), this, SLOT(setPixmapForAll(QPixmap)));
    }
    connect(ui->mediaWidget1, SIGNAL(clickMousePressed(QJsonObject)), this, SIGNAL(sendMousePressed(QJsonObject)));
    connect(ui->mediaWidget2, SIGNAL(clickMousePressed(QJsonObject)), this, SIGNAL(sendMousePressed(QJsonObject)));
    ui->mediaWidget1->setType(type);
    ui->mediaWidget2->setType(type);
    // Only the path is kept: the server base URL is read when an advert is clicked.
    m_detailPath = DetailsRecord::detailPath(type);
    // An item shows once it holds an advert.
    ui->mediaWidget1->hide();
    ui->mediaWidget2->hide();
}

BaseTrunsWid::~BaseTrunsWid()
{
    delete ui;
}

baseMediaData* BaseTrunsWid::item(int index) const
{
    return index == 0 ? ui->mediaWidget1 : index == 1 ? ui->mediaWidget2 : nullptr;
}

TrunsMedia* BaseTrunsWid::advert(int index) const
{
    return index == 0 || index == 1 ? m_adverts[index] : nullptr;
}

void BaseTrunsWid::setMediaObject(const QJsonObject& reply)
{
    const QJsonObject data = reply.value(KEY_DATA).toObject();
    const QJsonArray pageData = data.value(KEY_PAGE_DATA).toArray();
    LOG_DEBUG << pageData.size();

    // At most two adverts are shown. For example, a reply with five entries fills both places,
    // while a reply with one entry gives count 1 and clears the second place.
    const int count = std::min(int(pageData.size()), 2);
    for (int i = 0; i < 2; ++i) {
        if (i >= count) {
            // No advert for this place: nothing to show and nothing a click could open.
            m_adverts[i]->clear();
            item(i)->setDetailTarget(QString(), QString());
            item(i)->hide();
            continue;
        }
        // A non-object entry leaves the advert's earlier data untouched, and hasAdvert on that
        // data decides the target and visibility below.
        if (pageData.at(i).isObject()) {
            m_adverts[i]->setJsonObj(pageData.at(i).toObject());
            m_titles[i]->setText(ReplyText::shown(m_adverts[i]->name()));
        }
        // The empty path clears the target, so a press on an item without an advert sends nothing.
        item(i)->setDetailTarget(m_adverts[i]->hasAdvert() ? m_detailPath : QString(), m_adverts[i]->link());
        item(i)->setVisible(m_adverts[i]->hasAdvert());
    }
}

void BaseTrunsWid::setPixmapForAll(QPixmap pixmap)
{
    for (int i = 0; i < 2; ++i) {
        // When the slot is called directly, sender() is null and no picture is set.
        if (sender() && sender() == m_adverts[i])
            m_imgs[i]->setPixmap(pixmap);
    }
}
