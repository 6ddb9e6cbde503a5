/*
 * Runs the home page's advert carousel. Eight TrunsMedia items each fetch one advert picture, and
 * the widget keeps a copy of each picture and caption per place, so the large area can show
 * whichever of the first four places the rotation index points at. setMediaObject refills every
 * place and restarts the rotation at place 0, and setPixmapForAll routes a decoded picture to its
 * place by sender. A timer advances the index over filled large places only while the widget is
 * visible. A release over an advert posts its detail query, and each query holds one busy cursor
 * until its reply, or the widget's destruction, pops it.
 */
#include "trunswidget.h"
#include "ui_trunswidget.h"

#include "constants.h"
#include "detailsrecord.h"
#include "logprefix.h"
#include "postdatajson.h"
#include "protocol/replytext.h"
#include "trunsmedia.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace {

// Places 0 to 3 rotate through the large area; places 4 to 7 sit in the small labels.
const int kLargePlaces = 4;

} // namespace

TrunsWidget::TrunsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TrunsWidget)
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentIndex(0);

    // Both tables list the labels in place order: 0 to 3 large, 4 to 7 small.
    QLabel* const pictures[kItems] = {ui->large1, ui->large2, ui->large3, ui->large4,
                                      ui->smallLabel1, ui->smallLabel2, ui->smallLabel3, ui->smallLabel4};
    QLabel* const captions[kItems] = {ui->large1Title, ui->large2Title, ui->large3Title, ui->large4Title,
                                      ui->smallLabel1Title, ui->smallLabel2Title, ui->smallLabel3Title,
                                      ui->smallLabel4Title};
    for (int i = 0; i < kItems; ++i) {
        m_pictureLabels[i] = pictures[i];
        m_captionLabels[i] = captions[i];
        m_items[i] = new TrunsMedia(this);
        // Items 1 to 3 show in the large area too, as the rotation steps.
        m_items[i]->setShownSize((i < 4 ? ui->large1 : pictures[i])->size());
        // Captions come from the platform: never read as rich text.
        m_captionLabels[i]->setTextFormat(Qt::PlainText);
        m_captionLabels[i]->setStyleSheet(QStringLiteral(
            "QLabel{background-color:white;border-image: url();border-top:0px solid;color:black;"
            "font-size:13px;font-family:宋体;}"));
        // Every item signals the same slot; setPixmapForAll finds the place from sender().
        connect(m_items[i], SIGNAL(sendPixmap(QPixmap)), this, SLOT(setPixmapForAll(QPixmap)));
    }

    m_timer = new QTimer(this);
    m_timer->setInterval(kStepMs);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(handleTrunsPix()));
    m_index = 0;

    // One query object serves all clicks; startPostDetail refits its URL each time.
    m_postDetail = new PostDataJson(PostDataJson::Call::Query);
    m_postDetail->setParent(this);
    connect(m_postDetail, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostUrlFinished(QNetworkReply*)));
    DetailsRecord::connectBroadcastStart(this);
}

TrunsWidget::~TrunsWidget()
{
    // Replies still to come will not arrive once the helper is gone: give their cursor back.
    for (; m_pendingDetails > 0; --m_pendingDetails)
        QGuiApplication::restoreOverrideCursor();
    delete ui;
}

void TrunsWidget::setMediaObject(QJsonObject reply)
{
    // A missing data or pageData key gives an empty array, which empties all eight places.
    const QJsonObject data = reply.value(KEY_DATA).toObject();
    const QJsonArray pageData = data.value(KEY_PAGE_DATA).toArray();
    LOG_DEBUG << "adverts" << pageData.size();

    // Example: five adverts fill places 0 to 4 and clear 5 to 7; twelve adverts fill all eight and
    // leave the last four unread.
    const int count = std::min<int>(pageData.size(), kItems);
    for (int i = 0; i < kItems; ++i) {
        // An element that is not a JSON object is treated like a missing advert.
        const QJsonValue element = i < count ? pageData.at(i) : QJsonValue();
        if (element.isObject()) {
            const QJsonObject advert = element.toObject();
            // A picture of another address must not stand over the new caption meanwhile.
            if (DetailsRecord::text(advert, KEY_AI_PATH) != m_items[i]->path() || !m_items[i]->hasAdvert())
                m_pixmaps[i] = QPixmap();
            m_items[i]->setJsonObj(advert);
            // The caption is kept per place so the large area can reuse it when the rotation
            // reaches the place.
            m_captions[i] = ReplyText::shown(m_items[i]->name());
        } else {
            m_items[i]->clear();
            m_pixmaps[i] = QPixmap();
            m_captions[i].clear();
        }
        m_captionLabels[i]->setText(m_captions[i]);
        if (i > 0) // large1 shows the place at the rotation index
            m_pictureLabels[i]->setPixmap(m_pixmaps[i]);
    }
    // A refill always sends the large area back to place 0, which shows blank if place 0 is empty.
    m_index = 0;
    showCurrent();
    updateTimer();
}

void TrunsWidget::setPixmapForAll(QPixmap pixmap)
{
    // The place is found by comparing the sender's pointer; a direct call without a sender does
    // nothing.
    QObject* from = sender();
    if (!from)
        return;
    for (int i = 0; i < kItems; ++i) {
        if (m_items[i] != from)
            continue;
        if (!m_items[i]->hasAdvert())
            return; // a late picture of a place the last reply left empty
        m_pixmaps[i] = pixmap;
        if (i > 0)
            m_pictureLabels[i]->setPixmap(pixmap);
        // The large area is redrawn only when the picture belongs to the place it is showing.
        if (i == m_index)
            showCurrent();
        return;
    }
}

void TrunsWidget::handleTrunsPix()
{
    // The rotation spans at most four places, fewer if the stack has fewer pages.
    const int pages = std::min(ui->stackedWidget->count(), kLargePlaces);
    // This searches forward and wraps. Example: with places 0, 1 and 3 filled and the index at 1,
    // step 1 looks at 2 (empty) and step 2 picks 3. If no large place is filled, the index stays.
    for (int step = 1; step <= pages; ++step) {
        const int next = (m_index + step) % pages;
        if (m_items[next]->hasAdvert()) {
            m_index = next;
            break;
        }
    }
    showCurrent();
}

void TrunsWidget::showCurrent()
{
    ui->large1->setPixmap(m_pixmaps[m_index]);
    ui->large1Title->setText(m_captions[m_index]);
}

int TrunsWidget::filledLargePlaces() const
{
    // Only places 0 to 3 are counted, so small adverts never start the rotation.
    return static_cast<int>(std::count_if(m_items, m_items + kLargePlaces,
                                          [](const TrunsMedia* item) { return item->hasAdvert(); }));
}

void TrunsWidget::updateTimer()
{
    // Example: adverts only in places 0 and 5 give one filled large place, so the timer stays off.
    if (isVisible() && filledLargePlaces() >= 2) {
        // A running timer is not restarted, so a refill keeps its current three-second phase.
        if (!m_timer->isActive())
            m_timer->start();
    } else {
        m_timer->stop();
    }
}

void TrunsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing or hiding re-evaluates the timer, so a hidden carousel never steps.
    updateTimer();
}

void TrunsWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

int TrunsWidget::itemAt(const QPoint& pos) const
{
    // Any point in the large area maps to the place currently shown there.
    if (ui->stackedWidget->geometry().contains(pos))
        return m_index;
    const QLabel* small[] = {ui->smallLabel1, ui->smallLabel2, ui->smallLabel3, ui->smallLabel4};
    for (int i = 0; i < 4; ++i) {
        if (small[i]->geometry().contains(pos))
            return kLargePlaces + i;
    }
    // A point outside every picture gives -1, which mouseReleaseEvent ignores.
    return -1;
}

void TrunsWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const int item = itemAt(event->pos());
    // An empty place takes no click, even when its label is hit.
    if (item >= 0 && m_items[item]->hasAdvert())
        startPostDetail(m_items[item]->link());
    QWidget::mouseReleaseEvent(event);
}

void TrunsWidget::startPostDetail(const QString& link)
{
    // An empty link returns before the cursor is pushed, so no pop is owed.
    if (link.isEmpty()) {
        LOG_DEBUG << "advert without a course";
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // Counted so the destructor can pop the cursors of replies that never arrive.
    ++m_pendingDetails;
    // Advert links are sent as course ids on detail path 1, the path search cards use for unknown
    // and live kinds.
    m_postDetail->m_url = DetailsRecord::detailUrl(DetailsRecord::detailPath(1), link);
    m_postDetail->m_data = QByteArray();
    m_postDetail->start();
}

void TrunsWidget::slotPostUrlFinished(QNetworkReply* reply)
{
    // Guarded so the count never drops below zero.
    if (m_pendingDetails > 0)
        --m_pendingDetails;
    // The press pushed one busy cursor; its reply pops it, whatever it holds.
    QGuiApplication::restoreOverrideCursor();
    QJsonObject data;
    if (!DetailsRecord::readReply(reply, "TrunsWidget::slotPostUrlFinished", &data))
        return;
    DetailsRecord::openLive(data, this);
}
