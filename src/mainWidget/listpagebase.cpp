/*
 * Shared base for catalogue list pages. A subclass calls initPageSize, builds its filter row (its
 * own or through initSubjectFilter), then adds an advert strip and a card grid, and finally calls
 * initLowerRows, which places the rows in the main grid. startPost runs the advert step, lights
 * the chosen subject and posts the list body, pushing one busy cursor counted in m_busyRequests.
 * readListReply pops that cursor, stores the paging, shows the pager and fills the grid. Options
 * pick the paths, the log note, the subject key prefix, the client field, the relay slot and the
 * reply flags.
 */
#include "listpagebase.h"

#include "absFiles/mypushbutton.h"
#include "basegridwidget.h"
#include "constants.h"
#include "listpagesupport.h"
#include "logprefix.h"
#include "mediaWidget/basetrunswid.h"
#include "postdatajson.h"
#include "settingdata.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkReply>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The spacer is 40 wide and expands horizontally; by default its height is fixed as a minimum.
QSpacerItem* spacer(int height = 20, QSizePolicy::Policy vertical = QSizePolicy::Minimum)
{
    return new QSpacerItem(40, height, QSizePolicy::Expanding, vertical);
}

QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout();
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// A spacer, the widget or layout, a spacer.
QHBoxLayout* centredRow(QWidget* widget, int spacerHeight = 20)
{
    QHBoxLayout* layout = row(10);
    layout->addItem(spacer(spacerHeight));
    layout->addWidget(widget);
    layout->addItem(spacer(spacerHeight));
    return layout;
}

// White 14px text on a transparent background, shared by both row labels.
const QString kLabelStyle = QStringLiteral(
    "QLabel{background-color:transparent;border-image: url();border-top:0px solid;color:white;font-size:14px;"
    "font-family:宋体;}");

} // namespace

ListPageBase::ListPageBase(QWidget* parent, const Options& options)
    : baseMainWid(parent)
    , m_options(options)
{
    setAttribute(Qt::WA_MouseTracking);
}

ListPageBase::~ListPageBase()
{
    // m_advertPost is made without a parent in initAdvertStrip and is null on pages without a
    // strip, where the delete does nothing.
    delete m_advertPost;
    // A page that goes with list requests still under way takes their busy cursors along.
    for (; m_busyRequests > 0; --m_busyRequests)
        QApplication::restoreOverrideCursor();
}

// The width can never drop below 1100. The starting height is fixed until fixPageHeight resets it.
void ListPageBase::initPageSize(int minHeight)
{
    setMinimumSize(1100, minHeight);
    setFixedHeight(ListPageSupport::initialHeight());
}

void ListPageBase::initSubjectFilter()
{
    // The box is fixed at 1000 by 120 and holds the two subject rows, 20 apart.
    m_filterBox = new QGroupBox(this);
    m_filterBox->setStyleSheet(QStringLiteral(
        "background-color:transparent;border-image: url();border-top:0px solid;border: 0px solid gray;"));
    m_filterBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_filterBox->setMinimumSize(1000, 120);
    m_filterBox->setMaximumSize(1000, 120);
    auto* inner = new QWidget(m_filterBox);
    inner->setObjectName(QStringLiteral("layoutWidget"));
    inner->setGeometry(0, 0, 1000, 120);
    auto* rows = new QVBoxLayout(inner);
    rows->setSpacing(20);
    rows->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* row1 = row(16);
    QHBoxLayout* row2 = row(16);
    rows->addLayout(row1);
    rows->addLayout(row2);

    auto* subjectLabel = new QLabel(tr("学科"), inner);
    auto* rowLabel = new QLabel(inner);
    // The second label is empty, so the second row's buttons line up under the first row's.
    for (QLabel* label : {subjectLabel, rowLabel}) {
        label->setFixedSize(28, 20);
        label->setStyleSheet(kLabelStyle);
    }
    row1->addWidget(subjectLabel);
    row2->addWidget(rowLabel);
    const ListPageSupport::Subject* subjects = ListPageSupport::subjects();
    // Each subject's row field puts its button on row 1 or row 2. The first subject becomes both
    // m_btnAll and the starting current filter.
    for (int i = 0; i < ListPageSupport::SubjectCount; ++i) {
        auto* button = new myPushButton(tr(subjects[i].text), inner);
        button->setFixedSize(subjects[i].width, 30);
        button->setStyleSheet(ListPageSupport::subjectStyle(false));
        (subjects[i].row == 1 ? row1 : row2)->addWidget(button);
        m_subjectButtons.append(button);
        if (i == 0) {
            m_btnAll = button;
            m_curBtn = button;
        }
    }
    row2->addItem(spacer());

    // Parented to the page rather than the box, so the "more" button stays visible while the box
    // is hidden.
    m_btnMore = new myPushButton(tr("更多"), this);
    m_btnMore->setFixedSize(40, 25);
    m_btnMore->setStyleSheet(QStringLiteral(
        "QPushButton{background-color:white;border-image: url();border-top:0px solid;color:rgb(63,77,237);"
        "font-size:12px;font-family:宋体;border: 1px solid gray;}"
        "QPushButton:hover{background-color:white;border-image: url();border-top:0px solid;color:rgb(63,77,237);"
        "font-size:12px;font-family:宋体;border: 1px solid gray;}"
        "QPushButton:pressed{background-color:rgb(85, 170, 255);border-image: url();border-top:0px solid;"
        "color:white;font-size:12px;font-family:宋体;border: 1px solid gray;}"));
    QHBoxLayout* moreRow = row(0);
    moreRow->addItem(spacer());
    moreRow->addWidget(m_btnMore);
    moreRow->addItem(spacer());
    auto* column = new QVBoxLayout();
    column->setSpacing(10);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_filterBox);
    column->addLayout(moreRow);
    initFilterRow(column);

    // A subject click first sends its requests, then closes the box.
    for (myPushButton* button : qAsConst(m_subjectButtons))
        connect(button, SIGNAL(clicked(bool)), this, SLOT(handleBtnSubject()));
    for (myPushButton* button : qAsConst(m_subjectButtons))
        connect(button, SIGNAL(clicked(bool)), this, SLOT(hideOrShowAllBtn()));
    connect(m_btnMore, SIGNAL(clicked(bool)), this, SLOT(hideOrShowAllBtn()));
    // The box starts closed.
    m_filterBox->hide();
}

// The filters sit between two spacers in m_filterRow, which initLowerRows places in grid row 1.
void ListPageBase::initFilterRow(QLayout* filters)
{
    m_filterRow = row(10);
    m_filterRow->addItem(spacer());
    m_filterRow->addLayout(filters);
    m_filterRow->addItem(spacer());
}

void ListPageBase::initAdvertStrip(BaseTrunsWid* strip)
{
    m_advertStrip = strip;
    // Advert replies go to the slotPostFinishedTruns slot that the subclass defines.
    m_advertPost = new PostDataJson(PostDataJson::Call::Query);
    connect(m_advertPost, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostFinishedTruns(QNetworkReply*)));
    m_advertRow = centredRow(strip);
    // relaySlot is a SLOT string taken from the options, so each page chooses where presses are
    // relayed.
    connect(strip, SIGNAL(sendMousePressed(QJsonObject)), this, m_options.relaySlot);
}

void ListPageBase::initCardRow(BaseGridWidget* grid)
{
    m_cardGrid = grid;
    // The grid is centred between 240-high spacers and stays hidden until a list reply shows it.
    m_cardRow = centredRow(grid, 240);
    grid->hide();
    // Grid height changes reach the subclass's handleHeightChanged, which in the family page calls
    // fixPageHeight.
    connect(grid, SIGNAL(fixHeightChanged()), this, SLOT(handleHeightChanged()));
    connect(grid, SIGNAL(sendMousePressed(QJsonObject)), this, m_options.relaySlot);
}

void ListPageBase::initLowerRows()
{
    m_pagerRow = row(10);
    m_pagerRow->addItem(spacer());
    m_pagerRow->addWidget(m_btnPrev);
    for (myPushButton* button : m_pageBtns)
        m_pagerRow->addWidget(button);
    m_pagerRow->addWidget(m_btnNext);
    m_pagerRow->addItem(spacer());
    QHBoxLayout* bottomRow = row(10);
    bottomRow->addItem(spacer(20, QSizePolicy::Expanding));

    m_mainLayout->setSpacing(10);
    // The rows go into grid rows 1 to 5. A row that was never built is null and is skipped,
    // leaving its grid row empty. The bottom row's vertically expanding spacer pushes the content
    // up.
    const std::pair<QHBoxLayout*, int> rows[] = {
        {m_filterRow, 1}, {m_advertRow, 2}, {m_cardRow, 3}, {m_pagerRow, 4}, {bottomRow, 5}};
    for (const auto& [layout, at] : rows) {
        if (layout)
            m_mainLayout->addLayout(layout, at, 0, 1, 1);
    }

    // These values come from the size at the moment this runs and do not follow later resizes.
    m_pageX = (width() - 1000) / 2;
    m_pageY = height() - 60;
}

void ListPageBase::refreshMainWid()
{
    // A refresh repeats the current filter at the current page.
    startPost(m_curBtn);
}

void ListPageBase::startPost(QObject* filterButton)
{
    // The advert step tests the filter that is current, not filterButton.
    advertStep(m_curBtn == m_btnAll);
    resetBtnStyle();
    m_cardGrid->hide();
    // A button that is none of the subjects stands for all subjects.
    int index = 0;
    for (int i = 0; i < m_subjectButtons.size(); ++i) {
        if (static_cast<QObject*>(m_subjectButtons.at(i)) == filterButton)
            index = i;
    }
    m_subjectButtons.at(index)->setStyleSheet(ListPageSupport::subjectStyle(true));

    // The body carries the subject's id under prefix + "_subject_id" and an empty prefix +
    // "_grade_id".
    QJsonObject body = listBody();
    body.insert(m_options.subjectPrefix + QStringLiteral("_subject_id"),
                QString::fromUtf8(ListPageSupport::subjects()[index].id));
    body.insert(m_options.subjectPrefix + QStringLiteral("_grade_id"), QString());
    startPostLiveWidJson(body);
}

// Pages without a strip skip this step. Pages with one show the strip and post the advert request
// only on page 1 with the first filter; otherwise the strip is hidden.
void ListPageBase::advertStep(bool firstFilter)
{
    if (!m_advertStrip)
        return;
    // The page is kept as text. readListReply writes it with QString::number, so page one compares
    // equal to "1".
    if (m_pageNow == QLatin1String("1") && firstFilter) {
        m_advertStrip->show();
        m_advertPost->m_url = SettingData::getInstance().getHttpServer() + m_options.advertPath;
        m_advertPost->m_data = QByteArray();
        m_advertPost->start();
    } else {
        m_advertStrip->hide();
    }
}

void ListPageBase::resetBtnStyle()
{
    for (myPushButton* button : qAsConst(m_subjectButtons))
        button->setStyleSheet(ListPageSupport::subjectStyle(false));
}

// The page is sent as text and the limit is PAGE_LIMIT.
QJsonObject ListPageBase::listBody(const QString& keyword) const
{
    return QJsonObject{{QStringLiteral("page"), m_pageNow},
                       {QStringLiteral("limit"), PAGE_LIMIT},
                       {QStringLiteral("keyword"), keyword}};
}

void ListPageBase::startPostLiveWidJson(QJsonObject body)
{
    // One cursor level is pushed per list request and counted, so each reply or the destructor can
    // restore it.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ++m_busyRequests;
    // The "client" field is added only when the options ask for it.
    if (m_options.sendsClient)
        body.insert(QStringLiteral("client"), QStringLiteral("pc"));
    m_postJson->m_url = SettingData::getInstance().getHttpServer() + m_options.listPath;
    m_postJson->m_data = QJsonDocument(body).toJson();
    m_postJson->start();
}

void ListPageBase::readListReply(QNetworkReply* reply, const orvanto::LogSite& site)
{
    // Every list request pushed one busy cursor; its reply pops it, whatever it holds.
    if (m_busyRequests > 0) {
        --m_busyRequests;
        QApplication::restoreOverrideCursor();
    }
    QJsonObject root;
    // A reply that cannot be read or does not report success has already popped its cursor, and it
    // leaves the grid and paging as they were.
    if (!ListPageSupport::readJson(reply, &root) || !ListPageSupport::isSuccess(root))
        return;
    LOG_DEBUG_AT(site) << m_options.successNote;
    if (!root.value(KEY_DATA).isObject())
        return;
    const QJsonObject data = root.value(KEY_DATA).toObject();
    // Both numbers are read as integers and stored back as text, so page one is always "1".
    const int pageNow = ListPageSupport::pagingNumber(data, KEY_PAGE_NOW);
    const int totalPage = ListPageSupport::pagingNumber(data, KEY_TOTAL_PAGE);
    m_pageNow = QString::number(pageNow);
    m_totalPage = QString::number(totalPage);
    // QJsonValue::toString gives an empty string when the total rows arrive as a number.
    m_totalRows = data.value(KEY_TOTAL_ROWS).toString();
    m_pageData = data.value(KEY_PAGE_DATA).toArray();
    LOG_DEBUG_AT(site) << m_pageData.size();

    // When pagerNeedsHits is set and the page is empty, the pager is left as it was.
    if (!m_options.pagerNeedsHits || !m_pageData.isEmpty())
        showPagerFor(totalPage, pageNow);
    m_cardGrid->show();
    // The grid shows at most twelve cards, however long the reply's list is.
    m_cardGrid->setData(m_pageData);
    // resetMainWid is emitted only for pages whose options ask for the scroll to be reset.
    if (m_options.resetsScroll)
        emit resetMainWid();
}

// The button becomes current before startPost, so the advert step judges the new filter.
void ListPageBase::chooseFilter(QObject* button)
{
    m_curBtn = button;
    startPost(button);
}

void ListPageBase::fixPageHeight(const orvanto::LogSite& site)
{
    // Pages without a grid keep their height.
    if (!m_cardGrid)
        return;
    int windowHeight = 0;
    // The height is derived from the grid's position and height. The value that is logged is the
    // grid's bottom plus 50, next to the window height.
    const int h = ListPageSupport::pageHeight(m_cardGrid->y(), m_cardGrid->height(), &windowHeight);
    if (m_options.logsHeight && windowHeight > 0)
        LOG_DEBUG_AT(site) << m_cardGrid->y() + m_cardGrid->height() + 50 << windowHeight;
    setFixedHeight(h);
}

void ListPageBase::toggleFilterBox()
{
    // The box toggles open or closed; pages without one ignore the call.
    if (m_filterBox)
        m_filterBox->setVisible(m_filterBox->isHidden());
}

void ListPageBase::readAdvertReply(QNetworkReply* reply)
{
    // The strip is fed the whole root only on success with a data object. Otherwise it keeps what
    // it showed.
    QJsonObject root;
    if (ListPageSupport::readJson(reply, &root) && ListPageSupport::isSuccess(root)
        && root.value(KEY_DATA).isObject() && m_advertStrip)
        m_advertStrip->setMediaObject(root);
}
