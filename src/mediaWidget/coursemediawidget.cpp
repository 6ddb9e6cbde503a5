/*
 * Builds the shared face of a course card and keeps it filled. The constructor lays out the
 * picture label, the title box and the fact labels for the chosen face. showCourse fills them and
 * the card's members, and startPostImg fetches the picture. The picture reply goes to the
 * PictureDecoder, whose decoded signal stores the picture and shows it. A press's detail reply
 * pops the busy cursor and emits the other record built with m_recordPrefix, which each derived
 * card sets in its constructor.
 */
#include "coursemediawidget.h"

#include "constants.h"
#include "detailsrecord.h"
#include "logprefix.h"
#include "picture/picturedecoder.h"
#include "picturerequest.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "protocol/replytext.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>

namespace {

const QString TextStyle = QStringLiteral(
    "background-color:transparent;border-image: url();border-top:0px solid;color:black;font-size:13px;font-family:宋体;");

QLabel* textLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text format keeps reply text such as a teacher name from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(TextStyle);
    return label;
}

QLabel* iconLabel(QWidget* parent, const QString& picture)
{
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("background-color:transparent;border-image: url();border-top:0px solid;"));
    label->setPixmap(QPixmap(picture));
    label->setScaledContents(true);
    return label;
}

} // namespace

CourseMediaWidget::CourseMediaWidget(QWidget* parent, Face face)
    : BaseMediaWidget(parent)
    , m_postImg(new PostDataUrlencoded)
    , m_pictureDecoder(new PictureDecoder(this))
{
    // The image helper is built without a parent; parenting it to the card ties its lifetime to
    // the card.
    m_postImg->setParent(this);
    if (face == WithTeacher)
        setFixedSize(CARD_SIZE);
    else
        setMinimumSize(FAMILY_CARD_SIZE);
    connect(m_postImg, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostFinished(QNetworkReply*)));
    // The base class only builds the detail helper; without this connection the reply of a press
    // would reach no handler.
    connect(m_postDetail, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostUrlFinished(QNetworkReply*)));
    m_pixmap = new QPixmap;
    // m_pixmap is allocated on the line above, before any decode can finish; the lambda both keeps
    // the picture and shows it.
    connect(m_pictureDecoder, &PictureDecoder::decoded, this, [this](const QPixmap& picture) {
        *m_pixmap = picture;
        m_imgLabel->setPixmap(picture);
    });

    m_imgLabel = new QLabel(this);
    m_imgLabel->setGeometry(CARD_IMAGE_RECT);
    // The decoder receives the size that CARD_IMAGE_RECT gave the label on the line before.
    m_pictureDecoder->setShownSize(m_imgLabel->size());
    m_imgLabel->setScaledContents(true);
    m_imgLabel->setObjectName(QStringLiteral("m_imgLabel"));

    m_info = new QLabel(this);
    m_info->setStyleSheet(QStringLiteral(
        "background-color:transparent;border-image: url();border-top:0px solid;font-size:15px;font-family:宋体;"));
    m_info->setGeometry(face == WithTeacher ? CARD_INFO_RECT : FAMILY_CARD_INFO_RECT);

    m_titleBox = new QTextBrowser(m_info);
    m_titleBox->setWindowFlags(Qt::FramelessWindowHint);
    m_titleBox->setEnabled(false);
    m_titleBox->setFrameShape(QFrame::NoFrame);
    m_titleBox->setStyleSheet(QStringLiteral(
        "QTextBrowser{background-color:transparent;border-image: url();border:0px;color:black;font-size:13px;font-family:宋体;}"));
    m_titleBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleBox->setGeometry(CARD_TITLE_RECT);
    m_titleBox->setObjectName(QStringLiteral("m_titleBox"));

    // Only the WithTeacher face creates the teacher labels. In the other face they stay null,
    // which is why showCourse and the object-name step test m_teacherName.
    if (face == WithTeacher) {
        m_teacherName = textLabel(m_info);
        m_teacherIcon = iconLabel(m_info, QStringLiteral(":/images/img/讲师ico copy 4@3x.png"));
    }
    m_dateText = textLabel(m_info);
    m_viewIcon = iconLabel(m_info, QStringLiteral(":/images/img/查看 copy 4@3x.png"));
    m_countText = textLabel(m_info);
    m_dateIcon = iconLabel(m_info, QStringLiteral(":/images/img/日期ico copy 4@3x.png"));

    // The family face places the view icon and date text at the left of its single row. The date
    // icon and count keep the same rectangles in both faces.
    if (face == WithTeacher) {
        m_teacherIcon->setGeometry(CARD_TEACHER_ICON_RECT);
        m_teacherName->setGeometry(CARD_TEACHER_RECT);
        m_viewIcon->setGeometry(CARD_DATE_ICON_RECT);
        m_dateText->setGeometry(CARD_DATE_RECT);
    } else {
        m_viewIcon->setGeometry(FAMILY_CARD_ICON1_RECT);
        m_dateText->setGeometry(FAMILY_CARD_TEXT1_RECT);
    }
    m_dateIcon->setGeometry(CARD_COUNT_ICON_RECT);
    m_countText->setGeometry(CARD_COUNT_RECT);
    if (m_teacherName)
        m_teacherName->setObjectName(QStringLiteral("m_teacherName"));
    m_dateText->setObjectName(QStringLiteral("m_dateText"));
    m_countText->setObjectName(QStringLiteral("m_countText"));
}

CourseMediaWidget::~CourseMediaWidget()
{
    delete m_pixmap;
}

// A value that is not a string, or not decimal text, reads as 0 seconds. For example, "abc" or a
// JSON number both show the epoch in local time.
QString CourseMediaWidget::dateText(const QJsonValue& dateline)
{
    bool ok = false;
    qint64 seconds = DetailsRecord::text(dateline).toLongLong(&ok, 10);
    if (!ok)
        seconds = 0;
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("MM/dd hh:mm"));
}

void CourseMediaWidget::showCourse(const QString& title, const QString& teacher, const QString& count,
                                   const QJsonValue& dateline, const QString& imgUrl, const QString& video)
{
    // The raw title is kept in m_title for title(); only the shown copy goes through
    // ReplyText::shown.
    m_title = title;
    m_titleBox->setPlainText(ReplyText::shown(title));
    // On the family face the teacher text is passed but not shown.
    if (m_teacherName)
        m_teacherName->setText(ReplyText::shown(teacher));
    m_countText->setText(ReplyText::shown(count));
    m_dateText->setText(dateText(dateline));
    LOG_DEBUG << DetailsRecord::text(dateline) << m_dateText->text();
    // The picture URL is only stored here; the derived cards call startPostImg after setting their
    // detail target.
    m_imgUrl = imgUrl;
    m_videoUrl = video;
}

void CourseMediaWidget::startPostImg()
{
    // The picture of the card's previous fill is not decoded any more if it has not begun; a
    // picture kept from an earlier fill shows at once.
    m_pictureDecoder->drop();
    m_pictureDecoder->showKept(m_imgUrl);
    PictureRequest::start(m_postImg, m_imgUrl);
}

void CourseMediaWidget::slotPostFinished(QNetworkReply* reply)
{
    m_pictureDecoder->take(reply);
}

void CourseMediaWidget::slotPostUrlFinished(QNetworkReply* reply)
{
    // The press pushed one busy cursor; its reply pops it, whatever it holds.
    QGuiApplication::restoreOverrideCursor();
    QJsonObject data;
    // The class name of the most derived card labels the log lines of this shared handler.
    if (!DetailsRecord::readReply(reply, metaObject()->className(), &data))
        return;
    // An empty prefix, as for a search hit, reads the unprefixed keys.
    emit clickMousePressed(DetailsRecord::other(data, m_recordPrefix));
}
