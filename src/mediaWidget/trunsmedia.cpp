/*
 * Holds one advert and loads its picture. setJsonObj stores the caption, address and link, then
 * sends the GET through PictureRequest; the reply goes straight to the PictureDecoder. A decoded
 * picture is kept and re-emitted through sendPixmap, while a refusal empties the kept picture.
 * clear forgets the text but not a request in flight, so a late picture still arrives, which
 * TrunsWidget screens with hasAdvert.
 */
#include "trunsmedia.h"

#include "constants.h"
#include "detailsrecord.h"
#include "logprefix.h"
#include "picture/picturedecoder.h"
#include "picturerequest.h"
#include "postdataurlencoded.h"

TrunsMedia::TrunsMedia(QObject* parent)
    : QObject(parent)
    , m_postImg(new PostDataUrlencoded)
    , m_pictureDecoder(new PictureDecoder(this))
{
    // The request is built without a parent; parenting it here ties its lifetime to this object.
    m_postImg->setParent(this);
    connect(m_postImg, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostFinished(QNetworkReply*)));
    connect(m_pictureDecoder, &PictureDecoder::decoded, this, [this](const QPixmap& picture) {
        m_pixmap = picture;
        emit sendPixmap(m_pixmap);
    });
    // A refused picture leaves no stale one in pixmap(); no sendPixmap is emitted in that case.
    connect(m_pictureDecoder, &PictureDecoder::refused, this, [this] { m_pixmap = QPixmap(); });
}

TrunsMedia::~TrunsMedia() = default;

void TrunsMedia::setShownSize(const QSize& size)
{
    m_pictureDecoder->setShownSize(size);
}

void TrunsMedia::setJsonObj(const QJsonObject& advert)
{
    m_name = DetailsRecord::text(advert, KEY_AI_NAME);
    m_path = DetailsRecord::text(advert, KEY_AI_PATH);
    m_link = DetailsRecord::text(advert, KEY_AD_LINK);
    m_hasAdvert = true;
    // The picture of the previous advert is not decoded any more if it has not begun; a
    // picture kept from an earlier fill shows at once.
    m_pictureDecoder->drop();
    m_pictureDecoder->showKept(m_path);
    // The return is not checked: an address PictureRequest ignores simply sends nothing.
    PictureRequest::start(m_postImg, m_path);
    LOG_DEBUG << m_link;
}

void TrunsMedia::clear()
{
    m_name.clear();
    m_path.clear();
    m_link.clear();
    m_pixmap = QPixmap();
    m_hasAdvert = false;
}

void TrunsMedia::slotPostFinished(QNetworkReply* reply)
{
    m_pictureDecoder->take(reply);
}
