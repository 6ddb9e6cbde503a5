/*
 * The live course card adds, on top of the common face, an open-status badge and a choose button
 * whose state comes from the record. In state 1 the button books the course through m_postChoose,
 * and a successful booking moves the button to state 2. In state 3 the button posts the detail
 * request as a press does. The detail reply goes through openLive, which first starts the
 * teacher's broadcast and then lets the teacher, or a student in state 3, enter.
 */
#include "livemediawidget.h"

#include "absFiles/mypushbutton.h"
#include "constants.h"
#include "detailsrecord.h"
#include "logprefix.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "settingdata.h"
#include "userdata.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>

LiveMediaWidget::LiveMediaWidget(QWidget* parent)
    : CourseMediaWidget(parent, WithTeacher)
    , m_postChoose(new PostDataJson)
{
    // Parenting ties the booking helper's lifetime to the card.
    m_postChoose->setParent(this);
    // startRtmpVideo, which openLive emits for the teacher, reaches the main window's handler
    // through this direct connection.
    DetailsRecord::connectBroadcastStart(this);

    m_statusBadge = new QLabel(this);
    m_statusBadge->setGeometry(CARD_BADGE_RECT);
    m_statusBadge->setStyleSheet(QStringLiteral(
        "background-color:transparent;border-image: url();border-top:0px solid;color:black;font-size:16px;font-family:宋体;"));
    m_statusBadge->setObjectName(QStringLiteral("m_statusBadge"));
    m_statusBadge->hide();

    m_chooseBtn = new myPushButton(m_info);
    m_chooseBtn->setStyleSheet(QStringLiteral(
        "QPushButton{background-color:white;color:rgb(68,68,68);font-size:15px;font-family:宋体;"
        "border-radius:5px;border:2px solid gray;}"
        "QPushButton:hover{color:rgb(68,68,68);}"
        "QPushButton:pressed{background-color:rgb(85,170,255);color:white;border-radius:5px;border:2px solid gray;}"));
    m_chooseBtn->setGeometry(CARD_BUTTON_RECT);
    m_chooseBtn->setObjectName(QStringLiteral("m_chooseBtn"));
    m_chooseBtn->hide();

    connect(m_chooseBtn, SIGNAL(clicked(bool)), this, SLOT(onChooseBtnState()));
    connect(m_postChoose, SIGNAL(postJsonFinished(QNetworkReply*)), this,
            SLOT(slotPostChooseAddFinished(QNetworkReply*)));
}

LiveMediaWidget::~LiveMediaWidget() = default;

void LiveMediaWidget::resetMeidaData(const QJsonObject& record)
{
    showCourse(DetailsRecord::text(record, KEY_LC_TITLE), DetailsRecord::text(record, KEY_LC_TEACHER),
               DetailsRecord::text(record, KEY_LC_CHOOSE_NUM), record.value(KEY_CREATE_DATELINE),
               DetailsRecord::text(record, KEY_LC_IMG), DetailsRecord::text(record, KEY_LC_VIDEO));

    const QString open = DetailsRecord::text(record, KEY_LC_OPEN_STATUS);
    // Status "1" and "2" each get their own badge; any other value, including a missing one, hides
    // the badge.
    if (open == QLatin1String("1") || open == QLatin1String("2")) {
        m_statusBadge->setPixmap(QPixmap(open == QLatin1String("1") ? QStringLiteral(":/images/img/正在直播ico.png")
                                                                    : QStringLiteral(":/images/img/即将开始ico.png")));
        m_statusBadge->show();
    } else {
        m_statusBadge->hide();
    }

    static const QStringList buttonTexts{QStringLiteral("直播中"), QStringLiteral("即将开始"), QStringLiteral("进入")};
    const QString choose = DetailsRecord::text(record, KEY_LC_CHOOSE_STATUS);
    // The reset matters because the card is refilled: a status such as "4" or "" leaves 0 and
    // hides the button even after an earlier fill.
    m_chooseState = 0;
    for (int state = 1; state <= 3; ++state) {
        if (choose == QString::number(state))
            m_chooseState = state;
    }
    if (m_chooseState) {
        // States 1 to 3 map onto indexes 0 to 2, so state 3 shows the third text.
        m_chooseBtn->setText(buttonTexts.at(m_chooseState - 1));
        m_chooseBtn->show();
    } else {
        m_chooseBtn->hide();
    }

    // The id is kept for the booking body as well as for the detail target.
    m_courseId = DetailsRecord::text(record, KEY_LC_ID);
    setDetailTarget(DetailsRecord::detailPath(1), m_courseId);
    startPostImg();
}

void LiveMediaWidget::onChooseBtnState()
{
    // In state 3 the button acts like a press on the card. States 0 and 2 do nothing, 2 being the
    // booked state.
    if (m_chooseState == 3) {
        startPostDetail();
        return;
    }
    if (m_chooseState != 1)
        return;
    // slotPostChooseAddFinished pops this cursor, one pop per booking request.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_postChoose->m_url = SettingData::getInstance().getHttpServer() + PlatformPaths::kBooking;
    const QJsonObject body{{KEY_TOKEN, UserData::getInstance()->m_token},
                           {QStringLiteral("live_choose"), QJsonObject{{QStringLiteral("lc_lc_id"), m_courseId}}}};
    m_postChoose->m_data = QJsonDocument(body).toJson();
    m_postChoose->start();
}

void LiveMediaWidget::slotPostChooseAddFinished(QNetworkReply* reply)
{
    QGuiApplication::restoreOverrideCursor();
    if (!reply)
        return;
    // The error code is read before PlatformReply takes the reply, which it releases.
    const QNetworkReply::NetworkError error = reply->error();
    // A reply that was not delivered leaves no document; only the code counts.
    const PlatformReply envelope(reply);
    if (!envelope.isSuccess()) {
        LOG_DEBUG << "booking failed" << error;
        return;
    }
    LOG_DEBUG << "booked" << m_courseId;
    // State 2 makes further clicks on the button do nothing.
    m_chooseState = 2;
    m_chooseBtn->setText(QStringLiteral("已预约"));
}

void LiveMediaWidget::slotPostUrlFinished(QNetworkReply* reply)
{
    // The press pushed one busy cursor; its reply pops it, whatever it holds.
    QGuiApplication::restoreOverrideCursor();
    QJsonObject data;
    if (!DetailsRecord::readReply(reply, "LiveMediaWidget::slotPostUrlFinished", &data))
        return;
    // openLive calls this lambda only after checking that the card survived the broadcast start.
    // m_chooseState is therefore read from a live card.
    DetailsRecord::openLive(data, this, [this](bool teacher) {
            // the teacher enters in every state, a student only once the course is open
            if (teacher || m_chooseState == 3)
                return true;
            QMessageBox box(QMessageBox::Information, QStringLiteral("提示"),
                            QStringLiteral("课程还未开始") + QStringLiteral("\r\n") + QStringLiteral("等课程开始后再观看"),
                            QMessageBox::Ok);
            // For a student the box blocks until it is dismissed; the false return then opens
            // nothing.
            box.exec();
            return false;
        });
}
