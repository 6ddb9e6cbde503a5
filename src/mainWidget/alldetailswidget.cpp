#include "alldetailswidget.h"

#include "constants.h"
#include "mypushbutton.h"
#include "platform/screenpreview.h"
#include "qtavplaywidget.h"
#include "screensizesetting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QUrl>

AllDetailsWidget::AllDetailsWidget(QWidget* parent)
    : baseMainWid(parent)
{
    auto* buttons = new QHBoxLayout();
    m_btnHigh = makeButton(tr("高清"), "btnHigh");
    m_btnMedium = makeButton(tr("标清"), "btnMedium");
    m_btnLow = makeButton(tr("流畅"), "btnLow");
    m_btnCamera = makeButton(tr("摄像头"), "btnCamera");
    m_btnIChat = makeButton(tr("聊天"), "btnIChat");
    m_btnClose = makeButton(tr("关闭"), "btnClose");
    for (QPushButton* b : {m_btnHigh, m_btnMedium, m_btnLow, m_btnCamera, m_btnIChat, m_btnClose})
        buttons->addWidget(b);
    buttons->addStretch();
    m_mainLayout->addLayout(buttons, 0, 0);
    // The course's player: its download button hands the shown record on; the page's own
    // camera and chat buttons stand for the player's.
    m_playWid = new QtAVPlayWidget(this);
    m_playWid->setObjectName(QStringLiteral("playWid"));
    m_playWid->setFixedSize(1000, 606);
    m_playWid->setCameraIChatBtnVisible(false);
    m_mainLayout->addWidget(m_playWid, 1, 0);
    connect(m_playWid, SIGNAL(sendNewDownload()), this, SLOT(handleNewDownload()));
    // Holds the question-and-answer view.
    m_qaBrowser = new QWidget(this);
    m_qaBrowser->setObjectName(QStringLiteral("qaBrowser"));
    m_mainLayout->addWidget(m_qaBrowser, 2, 0);

    connect(m_btnClose, &QPushButton::clicked, this, &AllDetailsWidget::closeWidget);
    connect(m_btnCamera, &QPushButton::clicked, this, &AllDetailsWidget::clickedBtnCamera);
    connect(m_btnIChat, &QPushButton::clicked, this, &AllDetailsWidget::clickedBtnIChat);
    // The quality buttons play the stored address as it stands.
    const std::pair<QPushButton*, const QString*> qualities[] = {
        {m_btnHigh, &KEY_DESKTOP_HIGH}, {m_btnMedium, &KEY_DESKTOP_MEDIUM}, {m_btnLow, &KEY_DESKTOP_LOW}};
    for (const auto& q : qualities) {
        const QString key = *q.second;
        connect(q.first, &QPushButton::clicked, this, [this, key] { m_playWid->play(m_dataJson.value(key).toString()); });
    }
}

AllDetailsWidget::~AllDetailsWidget() = default;

QPushButton* AllDetailsWidget::makeButton(const QString& text, const char* name)
{
    auto* button = new myPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    return button;
}

void AllDetailsWidget::refreshMainWid() {}

void AllDetailsWidget::leaveMainWid() {}

void AllDetailsWidget::resetDataJson(QJsonObject record)
{
    m_dataJson = record;
    releaseScreenView();
    // The master teacher sees the captured desktop instead of the player; a live course
    // plays its best desktop stream, any other course its video when it has one.
    const bool master = record.value(KEY_IS_MASTER_TEACHER).toString() == VALUE_TRUE;
    m_playWid->setVisible(!master);
    if (master) {
        m_screenView = new platform::ScreenPreview(this);
        m_screenView->setObjectName(QStringLiteral("screenView"));
        m_screenView->setFixedSize(m_playWid->size());
        m_screenView->setArea(ScreenSizeSetting::readCaptureArea());
        m_mainLayout->addWidget(m_screenView, 1, 0);
        return;
    }
    const QString video = record.value(KEY_VIDEO).toString();
    if (record.value(KEY_IS_LIVE_WIDGET).toString() == VALUE_TRUE)
        m_playWid->play(QUrl(record.value(KEY_DESKTOP_HIGH).toString()));
    else if (!video.isEmpty())
        m_playWid->play(QUrl(video));
}

void AllDetailsWidget::handleNewDownload()
{
    emit newDownLoadWid(m_dataJson);
}

void AllDetailsWidget::setBtnVideoVisible(bool visible)
{
    for (QPushButton* b : {m_btnHigh, m_btnMedium, m_btnLow, m_btnCamera})
        b->setVisible(visible);
}

void AllDetailsWidget::setQaBrowserVisible(bool visible)
{
    m_qaBrowser->setVisible(visible);
}

void AllDetailsWidget::closedPlayer()
{
    if (m_playWid->isPlaying())
        m_playWid->stopUnload();
    releaseScreenView();
}

void AllDetailsWidget::releaseScreenView()
{
    delete m_screenView;
    m_screenView = nullptr;
}

QString AllDetailsWidget::getCourseId() const
{
    return m_dataJson.value(KEY_ID).toString();
}
