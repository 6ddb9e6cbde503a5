/*
 * Shows one course record. resetDataJson stops any earlier player or screen preview, takes the
 * record's addresses and ids, fills the title, count and abstract, and loads or clears the
 * course-work and comments web views. It then either starts a screen preview in the player's
 * place, for master-teacher records, or plays the video. The quality buttons lead to
 * playPlatformAddress. The tabs and web-page size changes lead to fixHeights, which resizes this
 * widget and emits fixHeightChanged so the enclosing page can follow.
 */
#include "detailswidget.h"
#include "ui_detailswidget.h"

#include "absFiles/boundedrichtext.h"
#include "absFiles/mywebpage.h"
#include "absFiles/mywebview.h"
#include "absFiles/sealedtextdocument.h"
#include "constants.h"
#include "logprefix.h"
#include "mediaWidget/userdata.h"
#include "net/replyguard.h"
#include "platform/servicehost.h"
#include "player/qtavplaywidget.h"
#include "protocol/platformpaths.h"
#include "protocol/replytext.h"
#include "screensizesetting.h"
#include "settingdata.h"
#include "widgets/screenpreview.h"

#include <QCursor>
#include <QGridLayout>
#include <QToolTip>
#include <QUrlQuery>

namespace {

// normal background / text, pressed background / text, rounded
QString buttonStyle(const char* normalBg, const char* normalFg, const char* pressedBg, const char* pressedFg,
                    bool rounded)
{
    // Only the rounded styles get a 15 pixel corner radius; %5 puts the same radius into both the
    // normal and the pressed rule.
    const QString radius = rounded ? QStringLiteral("border-radius: 15px;") : QString();
    return QStringLiteral("QPushButton{border-image: url();border-top:0px solid;font-size:14px;font-family:宋体;"
                          "background-color:%1;color:%2;%5}"
                          "QPushButton:pressed{background-color:%3;color:%4;%5}")
        .arg(QLatin1String(normalBg), QLatin1String(normalFg), QLatin1String(pressedBg), QLatin1String(pressedFg),
             radius);
}

// Each style string is built once, on first use, and then shared by every button that takes it.
const QString& tabOn()
{
    static const QString s = buttonStyle("rgb(85,170,255)", "white", "rgb(85,170,255)", "white", false);
    return s;
}

const QString& tabOff()
{
    static const QString s = buttonStyle("white", "black", "rgb(85,170,255)", "white", false);
    return s;
}

// roundedOff is gray until pressed; roundedOn is the highlighted blue, turning gray while pressed,
// and marks the selected quality or a checked toggle.
const QString& roundedOff()
{
    static const QString s = buttonStyle("gray", "white", "rgb(85,170,255)", "white", true);
    return s;
}

const QString& roundedOn()
{
    static const QString s = buttonStyle("rgb(85,170,255)", "white", "gray", "white", true);
    return s;
}

void addEncoded(QUrlQuery* query, const QString& key, const QString& value)
{
    // Values are percent-encoded first, so a reserved character in an id or token cannot be read
    // as a query delimiter.
    query->addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

MyWebView* makeView(QWidget* container, QObject* owner, const QString& userAgent, MyWebPage** page)
{
    auto* layout = new QGridLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new MyWebView(container);
    *page = view->usePrivatePage(owner, userAgent);
    layout->addWidget(view, 0, 0);
    return view;
}

QString noDownloadText()
{
    return DetailsWidget::tr("此课程没有可下载的视频");
}

} // namespace

DetailsWidget::DetailsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DetailsWidget)
{
    ui->setupUi(this);
    ui->labelTitle->setTextFormat(Qt::PlainText);
    ui->labelCount->setTextFormat(Qt::PlainText);
    // The abstract may be rich text; nothing it names is loaded.
    ui->textEdit->setDocument(new SealedTextDocument(ui->textEdit));
    ui->textEdit->setEnabled(false);

    // The course-work view keeps the default user agent; the comments view sends WEB_USER_AGENT.
    m_lsnWebView = makeView(ui->browserWidget, this, QString(), &m_lsnWebPage);
    m_qaWebView = makeView(ui->qaBrowserWidget, this, WEB_USER_AGENT, &m_qaWebPage);

    connect(m_lsnWebPage, SIGNAL(contentsSizeChanged(QSizeF)), this, SLOT(handleLsnWebSizeChanged(QSizeF)));
    connect(ui->playWid, SIGNAL(sendNewDownload()), this, SLOT(handleNewDownload()));
    connect(m_qaWebView, SIGNAL(loadFinished(bool)), this, SLOT(handleQaWebLoadFinished(bool)));
    connect(m_qaWebPage, SIGNAL(contentsSizeChanged(QSizeF)), this, SLOT(handleQaWebSizeChanged(QSizeF)));
    connect(m_qaWebPage, SIGNAL(scrollPositionChanged(QPointF)), this, SLOT(handleQaWebScrollPosChanged(QPointF)));

    // This starting state matches what resetDataJson restores for each record. The stacked pages,
    // chat button and both tabs hidden below are not shown again anywhere in this widget.
    setTabStyles(ui->btnLsnWork, ui->btnQa);
    setBtnVideoSelected(ui->btnVideoLow);
    ui->btnCamera->setStyleSheet(roundedOff());
    ui->btnChat->setStyleSheet(roundedOff());
    ui->stackedWidget->setCurrentIndex(0);
    ui->widget->setFixedSize(1000, 655);
    ui->playWid->setCameraIChatBtnVisible(false);
    ui->stackedWidget->hide();
    ui->btnChat->hide();
    ui->btnQa->hide();
    ui->btnLsnWork->hide();
}

DetailsWidget::~DetailsWidget()
{
    // The player is stopped and any preview deleted before the form that holds them is deleted.
    closedPlayer();
    delete ui;
}

QUrl DetailsWidget::courseWorkUrl(const QString& examId, const QString& userId)
{
    // An exam id of "0" counts as none: it gives an empty URL, and loadCourseWork then switches to
    // page 1 and hides the course-work view.
    if (examId.isEmpty() || examId == QLatin1String("0") || userId.isEmpty())
        return QUrl();
    // Course work comes from the configured HTTP server, while the comments come from the platform
    // service host.
    QUrl url(SettingData::getInstance().getHttpServer() + PlatformPaths::kCourseWorkPage,
             QUrl::TolerantMode);
    QUrlQuery query;
    addEncoded(&query, QStringLiteral("mod"), QStringLiteral("practice"));
    addEncoded(&query, QStringLiteral("action"), QStringLiteral("answer"));
    addEncoded(&query, QStringLiteral("do"), QStringLiteral("execute"));
    addEncoded(&query, QStringLiteral("pm_id"), examId);
    addEncoded(&query, QStringLiteral("stu_uid"), userId);
    url.setQuery(query);
    return url;
}

QUrl DetailsWidget::commentsUrl(const QString& courseId, const QString& token)
{
    if (courseId.isEmpty() || token.isEmpty())
        return QUrl();
    QUrl url(platform::serviceHost() + PlatformPaths::kCommentsPage, QUrl::TolerantMode);
    QUrlQuery query;
    addEncoded(&query, QStringLiteral("id"), courseId);
    addEncoded(&query, QStringLiteral("token"), token);
    url.setQuery(query);
    return url;
}

bool DetailsWidget::isDownloadable(const QJsonObject& record)
{
    // StrictMode leaves a malformed address invalid instead of repaired. An ftp address, or an
    // http one with an empty host, is refused.
    const QUrl url(record.value(KEY_VIDEO).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void DetailsWidget::resetDataJson(QJsonObject record)
{
    // A preview left from an earlier record would keep grabbing behind the new one.
    closedPlayer();

    // The whole record is kept for the download check and createDownLoad; the other fields are
    // read again on later button clicks, and a missing key reads as an empty string.
    m_dataJson = record;
    m_video = record.value(KEY_VIDEO).toString();
    m_desktopHigh = record.value(KEY_DESKTOP_HIGH).toString();
    m_desktopMedium = record.value(KEY_DESKTOP_MEDIUM).toString();
    m_desktopLow = record.value(KEY_DESKTOP_LOW).toString();
    m_isLiveWidget = record.value(KEY_IS_LIVE_WIDGET).toString();
    m_examId = record.value(KEY_EXAM_ID).toString();
    m_id = record.value(KEY_ID).toString();

    // The title and the count are shown as they are, never as markup; the abstract is shown
    // as rich text when it looks like it and its layout is bounded, through a document that
    // loads nothing.
    ui->labelTitle->setText(ReplyText::shown(record.value(KEY_TITLE).toString()));
    ui->labelCount->setText(ReplyText::shown(record.value(KEY_DEMAND_NUM).toString()));
    BoundedRichText::show(ui->textEdit, ReplyText::shown(record.value(KEY_ABSTRACT).toString()));

    // Every record starts on the course-work tab, with low quality highlighted and camera and chat
    // unchecked; startPlayback may then move the highlight to high.
    setTabStyles(ui->btnLsnWork, ui->btnQa);
    setBtnVideoSelected(ui->btnVideoLow);
    ui->btnCamera->setStyleSheet(roundedOff());
    ui->btnCamera->setChecked(false);
    ui->btnChat->setStyleSheet(roundedOff());
    ui->btnChat->setChecked(false);
    ui->stackedWidget->setCurrentIndex(0);

    loadCourseWork();
    loadComments();
    // The tooltip is set only when the record has no downloadable video, and cleared otherwise.
    ui->playWid->setToolTip(isDownloadable(record) ? QString() : noDownloadText());

    // Only the exact VALUE_TRUE string selects the preview; any other value, or a missing key,
    // goes to playback.
    if (record.value(KEY_IS_MASTER_TEACHER).toString() == VALUE_TRUE)
        startPreview();
    else
        startPlayback();
}

void DetailsWidget::loadCourseWork()
{
    const QUrl url = courseWorkUrl(m_examId, UserData::getInstance()->m_userId);
    const bool shown = !url.isEmpty();
    // With no course work, page 1 is selected so the comments page shows instead of an empty one.
    if (!shown)
        ui->stackedWidget->setCurrentIndex(1);
    ui->browserWidget->setVisible(shown);
    m_lsnWebView->setVisible(shown);
    loadOrClear(m_lsnWebView, url);
}

void DetailsWidget::loadComments()
{
    const QUrl url = commentsUrl(m_id, UserData::getInstance()->m_token);
    const bool shown = !url.isEmpty();
    ui->qaBrowserWidget->setVisible(shown);
    m_qaWebView->setVisible(shown);
    if (shown) {
        // The token item is dropped from the logged copy, so the session token never reaches the
        // log.
        QUrl logged = url;
        QUrlQuery query(logged);
        query.removeAllQueryItems(QStringLiteral("token"));
        logged.setQuery(query);
        LOG_DEBUG << logged.toString();
    }
    loadOrClear(m_qaWebView, url);
}

void DetailsWidget::loadOrClear(QWebEngineView* view, const QUrl& url)
{
    // A view that holds no page is left as it is: clearing it would start the web engine's
    // page machinery for nothing, the costliest part of opening a course without web pages.
    if (url.isEmpty() && view->url().isEmpty())
        return;
    view->load(url);
}

void DetailsWidget::startPreview()
{
    ui->playWid->hide();
    for (QPushButton* b : {ui->btnVideoLow, ui->btnVideoMedium, ui->btnVideoHigh})
        b->hide();
    // A preview is made afresh for each master-teacher record. resetDataJson runs closedPlayer
    // first, which deletes the last one, so at most one exists at a time.
    m_screenView = new platform::ScreenPreview(ui->widget);
    m_screenView->setObjectName(QStringLiteral("screenView"));
    // The capture area is read again from ScreenSizeSetting at each preview start.
    m_screenView->setArea(ScreenSizeSetting::readCaptureArea());
    // It takes the place of the player.
    m_screenView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->horizontalLayout_3->addWidget(m_screenView);
    m_screenView->show();
}

void DetailsWidget::startPlayback()
{
    ui->playWid->show();
    // The quality buttons show only for live records. Live plays the high desktop stream, a
    // recorded course plays m_video, and a non-live record with no video leaves the player shown
    // but idle.
    const bool live = m_isLiveWidget == VALUE_TRUE;
    for (QPushButton* b : {ui->btnVideoLow, ui->btnVideoMedium, ui->btnVideoHigh})
        b->setVisible(live);
    if (live) {
        LOG_DEBUG << m_desktopHigh;
        // The highlighted quality is the one that plays.
        setBtnVideoSelected(ui->btnVideoHigh);
        playPlatformAddress(m_desktopHigh);
    } else if (!m_video.isEmpty()) {
        playPlatformAddress(m_video);
    }
}

void DetailsWidget::playPlatformAddress(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    // The address is parsed tolerantly here; the decision to play it rests wholly on
    // ReplyGuard::isPlayable.
    if (!ReplyGuard::isPlayable(url)) {
        // The address came with the detail reply: a local file, device or pipe is never opened.
        LOG_DEBUG << "not a network address, scheme" << url.scheme();
        // A refused address also stops what was playing, so switching quality to a bad address
        // leaves the player stopped rather than on the previous stream.
        ui->playWid->stopUnload();
        ui->playWid->setWindowTitle(QtAVPlayWidget::tr("Invalid meida"));
        return;
    }
    ui->playWid->play(url);
}

void DetailsWidget::setBtnVideoVisible(bool visible)
{
    // The camera button follows the quality buttons here; the chat button is not touched.
    for (QPushButton* b : {ui->btnVideoLow, ui->btnVideoMedium, ui->btnVideoHigh, ui->btnCamera})
        b->setVisible(visible);
}

void DetailsWidget::setQaBrowserVisible(bool visible)
{
    ui->qaBrowserWidget->setVisible(visible);
}

QString DetailsWidget::getCourseId() const
{
    return m_id;
}

void DetailsWidget::setBtnVideoSelected(QPushButton* button)
{
    for (QPushButton* b : {ui->btnVideoLow, ui->btnVideoMedium, ui->btnVideoHigh})
        b->setStyleSheet(roundedOff());
    // Passing nullptr leaves no quality highlighted.
    if (button)
        button->setStyleSheet(roundedOn());
}

void DetailsWidget::setTabStyles(QPushButton* on, QPushButton* off)
{
    on->setStyleSheet(tabOn());
    off->setStyleSheet(tabOff());
}

// Heights chain outward. The browser, if given, and the stack get h; widget_3 gets h plus the
// tab's height, so h 800 with a 30 pixel tab gives 830. This widget then takes widget_3's bottom
// edge as its height.
void DetailsWidget::fixHeights(QWidget* browser, QPushButton* tab, int h)
{
    if (browser)
        browser->setFixedHeight(h);
    ui->stackedWidget->setFixedHeight(h);
    ui->widget_3->setFixedHeight(h + tab->height());
    setFixedHeight(ui->widget_3->geometry().bottom());
    emit fixHeightChanged();
}

void DetailsWidget::handleLsnWebSizeChanged(QSizeF size)
{
    // Content size changes resize the page whichever tab is current; only a finished load checks
    // the tab.
    fixHeights(ui->browserWidget, ui->btnLsnWork, int(size.height()));
}

void DetailsWidget::handleQaWebLoadFinished(bool ok)
{
    LOG_DEBUG << ok;
    if (ui->stackedWidget->currentIndex() != 1)
        return;
    // The larger of the view's size hint and the page's content height, so a short page still
    // fills the view's natural size.
    const int h = qMax(m_qaWebView->sizeHint().height(), int(m_qaWebPage->contentsSize().height()));
    fixHeights(ui->qaBrowserWidget, ui->btnQa, h);
}

void DetailsWidget::handleQaWebSizeChanged(QSizeF size)
{
    fixHeights(ui->qaBrowserWidget, ui->btnQa, int(size.height()));
}

void DetailsWidget::handleQaWebScrollPosChanged(QPointF pos)
{
    LOG_DEBUG << pos;
}

void DetailsWidget::handleNewDownload()
{
    // Checked again on press, because the player's download button stays usable for records
    // without a valid video; the user gets a tooltip at the cursor instead of a signal.
    if (!isDownloadable(m_dataJson)) {
        LOG_DEBUG << "nothing to download for course" << m_id;
        QToolTip::showText(QCursor::pos(), noDownloadText(), ui->playWid);
        return;
    }
    emit createDownLoad(m_dataJson);
}

void DetailsWidget::on_btnLsnWork_clicked()
{
    setTabStyles(ui->btnLsnWork, ui->btnQa);
    ui->stackedWidget->setCurrentIndex(0);
    // A tab switch passes no browser: the browser keeps its height, and only the stack and outer
    // widget follow it.
    fixHeights(nullptr, ui->btnLsnWork, ui->browserWidget->geometry().height());
}

void DetailsWidget::on_btnQa_clicked()
{
    setTabStyles(ui->btnQa, ui->btnLsnWork);
    ui->stackedWidget->setCurrentIndex(1);
    fixHeights(nullptr, ui->btnQa, ui->qaBrowserWidget->geometry().height());
}

void DetailsWidget::on_btnCamera_clicked(bool on)
{
    // The style follows the checked state, but the signal carries none, so receivers cannot tell
    // on from off by it.
    ui->btnCamera->setStyleSheet(on ? roundedOn() : roundedOff());
    emit clickedBtnCamera();
}

void DetailsWidget::on_btnChat_clicked(bool on)
{
    ui->btnChat->setStyleSheet(on ? roundedOn() : roundedOff());
    emit clickedBtnIChat();
}

// Each quality button highlights itself and plays its own stream through the same address check as
// the first playback.
void DetailsWidget::on_btnVideoLow_clicked(bool)
{
    setBtnVideoSelected(ui->btnVideoLow);
    playPlatformAddress(m_desktopLow);
}

void DetailsWidget::on_btnVideoMedium_clicked(bool)
{
    setBtnVideoSelected(ui->btnVideoMedium);
    playPlatformAddress(m_desktopMedium);
}

void DetailsWidget::on_btnVideoHigh_clicked(bool)
{
    setBtnVideoSelected(ui->btnVideoHigh);
    playPlatformAddress(m_desktopHigh);
}

void DetailsWidget::on_btnClose_clicked()
{
    // The player stops before the close signal, so nothing keeps playing on a hidden page.
    closedPlayer();
    emit closeWidget();
}

void DetailsWidget::closedPlayer()
{
    // Also a stream still opening: it would start playing on a page nobody sees.
    ui->playWid->stopUnload();
    // Deleting a null pointer does nothing, so closedPlayer can run repeatedly; the destructor,
    // close button and resetDataJson all call it.
    delete m_screenView;
    m_screenView = nullptr;
}
