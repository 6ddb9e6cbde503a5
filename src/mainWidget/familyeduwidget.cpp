/*
 * Builds the family-education list page on top of ListPageBase. initWidget lays out five category
 * picture buttons, a BaseTrunsWid advert strip and a BaseFamilyEduWidet card grid, then hands the
 * rows to initLowerRows. A category click resets the page to "1" and goes through chooseFilter to
 * startPost. startPost runs the advert step, lights the clicked button and posts the shared list
 * body with the category's "he_cate_id". Replies are passed straight to the base's readListReply
 * and readAdvertReply.
 */
#include "familyeduwidget.h"

#include "absFiles/familyedubtn.h"
#include "basefamilyeduwidet.h"
#include "mediaWidget/basetrunswid.h"
#include "protocol/platformpaths.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QNetworkReply>
#include <QPixmap>

namespace {

// Only the list path, advert path and success note are set here; every other option keeps the
// Options defaults.
ListPageBase::Options familyOptions()
{
    ListPageBase::Options options;
    options.listPath = PlatformPaths::kFamilyList;
    options.advertPath = PlatformPaths::kFamilyAdverts;
    options.successNote = QStringLiteral("LiveWidget success");
    return options;
}

// One entry per picture button, kept in the same order as m_categoryButtons.
struct Category
{
    const char* name; // the picture names' stem
    QJsonValue id;    // "he_cate_id"
};

// The second category travels as the number 1, the others as strings.
const Category kCategories[FamilyEduWidget::CategoryCount] = {
    {"全部", QJsonValue(QString())},
    {"亲子时光", QJsonValue(1)},
    {"一起长大", QJsonValue(QStringLiteral("2"))},
    {"育儿有方", QJsonValue(QStringLiteral("3"))},
    {"心雨心愿", QJsonValue(QStringLiteral("4"))},
};

// Builds the resource path ":/images/img/<name>-<state>.png" from the category stem and the state
// suffix.
QIcon picture(const char* name, const char* state)
{
    return QIcon(QPixmap(QStringLiteral(":/images/img/%1-%2.png").arg(QString::fromUtf8(name), QString::fromUtf8(state))));
}

} // namespace

FamilyEduWidget::FamilyEduWidget(QWidget* parent)
    : ListPageBase(parent, familyOptions())
{
    // Over the page base's background: the page paints none of its own.
    setStyleSheet(QStringLiteral("TopWidgets{background-color:transparent;border-image: url();border-top:0px solid;}"));
    initWidget();
}

FamilyEduWidget::~FamilyEduWidget() = default;

void FamilyEduWidget::initWidget()
{
    // Minimum size 1100 by 300, with the height first fixed to ListPageSupport::initialHeight().
    initPageSize(300);
    auto* categories = new QHBoxLayout();
    categories->setSpacing(120);
    categories->setContentsMargins(0, 0, 0, 0);
    categories->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (int i = 0; i < CategoryCount; ++i) {
        auto* button = new FamilyEduBtn(this);
        button->setFixedSize(72, 96);
        button->setIcons(picture(kCategories[i].name, "默认"), picture(kCategories[i].name, "当前+over"));
        // The first button starts lit and current, so the first refresh asks for all categories
        // and the advert step counts it as the first filter.
        if (i == 0) {
            button->setState(1);
            m_curBtn = button;
        }
        categories->addWidget(button);
        m_categoryButtons[i] = button;
    }
    categories->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Must run before initLowerRows, which places m_filterRow in the main layout.
    initFilterRow(categories);
    initAdvertStrip(new BaseTrunsWid(4, this));
    initCardRow(new BaseFamilyEduWidet(this));
    initLowerRows();
    for (FamilyEduBtn* button : m_categoryButtons)
        connect(button, SIGNAL(clicked(bool)), this, SLOT(handleBtnOne()));
}

void FamilyEduWidget::resetToAll()
{
    m_curBtn = m_categoryButtons[0];
    m_isLoaded = false;
}

void FamilyEduWidget::slotPostFinished(QNetworkReply* reply)
{
    readListReply(reply, LOG_SITE);
}

void FamilyEduWidget::handleBtnOne()
{
    // The page goes back to "1" before chooseFilter, so advertStep can show the strip for the
    // first category.
    m_pageNow = QStringLiteral("1");
    chooseFilter(sender());
}

void FamilyEduWidget::onClickedMousePressed(QJsonObject record)
{
    emit sendMousePressed(record);
}

void FamilyEduWidget::handleHeightChanged()
{
    fixPageHeight(LOG_SITE);
}

void FamilyEduWidget::slotPostFinishedTruns(QNetworkReply* reply)
{
    readAdvertReply(reply);
}

void FamilyEduWidget::startPost(QObject* filterButton)
{
    // chooseFilter has already made the clicked button current. The adverts are therefore fetched
    // only for the first category on page 1.
    advertStep(m_curBtn == m_categoryButtons[0]);
    int index = 0;
    // Every button is unlit, then the matching one is lit. A button that matches none falls back
    // to index 0. For example, the third button gives index 2 and sends "he_cate_id" "2".
    for (int i = 0; i < CategoryCount; ++i) {
        m_categoryButtons[i]->setState(0);
        if (static_cast<QObject*>(m_categoryButtons[i]) == filterButton)
            index = i;
    }
    m_categoryButtons[index]->setState(1);

    QJsonObject body = listBody();
    body.insert(QStringLiteral("he_cate_id"), kCategories[index].id);
    startPostLiveWidJson(body);
}
