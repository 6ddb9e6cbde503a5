/*
 * Builds the top bar in code and turns its clicks into signals. Each section or user button drives
 * two connections. The first goes to an onClick slot, which calls selectButton() to swap style
 * sheets and record the button in m_curBtn. The second re-emits clicked as a bar signal. The
 * user-name menu's actions are forwarded as signals too, and two of them also select the user-name
 * button. The avatar follows UserData::avatarChanged, and a search emits only when the box holds
 * text.
 */
#include "topwidgets.h"

#include "absFiles/mypushbutton.h"
#include "constants.h"
#include "mediaWidget/userdata.h"
#include "protocol/replytext.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpacerItem>

namespace {

// The unselected look is transparent, turns the text blue on hover and shows the filled look while
// pressed. The user buttons use it as well.
const QString kNormalStyle = QStringLiteral(
    "QPushButton{background-color:transparent;color:rgb(68,68,68);font-size:16px;font-family:宋体;}"
    "QPushButton:hover{background-color:transparent;color:rgb(40,143,231);font-size:16px;font-family:宋体;}"
    "QPushButton:pressed{background-color:rgb(85,170,255);color:white;font-size:16px;font-family:宋体;"
    "border-radius: 5px;border: 2px solid gray;}");
// The filled look is the same in every state, so a selected button does not change on hover or
// press.
const QString kSelectedStyle = QStringLiteral(
    "QPushButton{background-color:rgb(85,170,255);color:white;font-size:16px;font-family:宋体;"
    "border-radius: 5px;border: 2px solid gray;}"
    "QPushButton:hover{background-color:rgb(85,170,255);color:white;font-size:16px;font-family:宋体;"
    "border-radius: 5px;border: 2px solid gray;}"
    "QPushButton:pressed{background-color:rgb(85,170,255);color:white;font-size:16px;font-family:宋体;"
    "border-radius: 5px;border: 2px solid gray;}");
// Places the menu arrow. setStyleSheet replaces the whole sheet, so this is appended to whichever
// style the user-name button receives.
const QString kMenuIndicator = QStringLiteral(
    "QPushButton::menu-indicator{subcontrol-position:right center;subcontrol-origin:padding;}");

const QSize kSectionButtonSize(94, 44);
const QSize kUserButtonSize(80, 44);

} // namespace

TopWidgets::TopWidgets(QWidget* parent)
    : baseWidget(parent)
{
    // The class selector styles only widgets of this type, so the child labels and buttons keep
    // their own backgrounds.
    setStyleSheet(QStringLiteral("TopWidgets{background-color:white;}"));
    // With tracking on, move events arrive even when no mouse button is held.
    setMouseTracking(true);
    initUi();
    // The home button shows the selected style, yet no button counts as current, so the
    // first selection of any button runs in full.
    m_curBtn = nullptr;
    // The bar follows every avatar change made through the UserData singleton.
    connect(UserData::getInstance(), &UserData::avatarChanged, this, &TopWidgets::setUserHeadImg);
}

TopWidgets::~TopWidgets() = default;

// The bar is the parent, so Qt deletes the button with it; the button starts unselected.
myPushButton* TopWidgets::makeSectionButton(const QString& iconPath, const QString& text, const char* name)
{
    auto* button = new myPushButton(QIcon(iconPath), text, this);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(kSectionButtonSize);
    button->setStyleSheet(kNormalStyle);
    return button;
}

myPushButton* TopWidgets::makeUserButton(const QString& text, const char* name)
{
    auto* button = new myPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(kUserButtonSize);
    button->setStyleSheet(kNormalStyle);
    return button;
}

void TopWidgets::initUi()
{
    // The height is fixed at 66 pixels; the width may grow from 1100 to 1920.
    setMinimumSize(1100, 66);
    setMaximumSize(1920, 66);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* mainLayout = new QHBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(16, 0, 15, 0);

    // Left group: logo, title and the section buttons.
    auto* leftLayout = new QHBoxLayout;
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_logoLabel = new QLabel(this);
    m_logoLabel->setObjectName(QStringLiteral("logoLabel"));
    m_logoLabel->setFixedSize(40, 38);
    // The pixmap is stretched to the 40×38 label.
    m_logoLabel->setPixmap(QPixmap(QStringLiteral(":/images/img/logo_velmora.png")));
    m_logoLabel->setScaledContents(true);
    m_titleLabel = new QLabel(APP_TITLE, this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFixedSize(120, 38);
    m_titleLabel->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;color:rgb(230,133,35);font-size:18px;font-family:宋体;}"));
    // Member order; the bar shows them in the order of the layout below.
    const struct {
        // Points at the member that the loop below fills.
        myPushButton** button;
        const char* icon;
        const char* text;
        const char* name;
    } sections[] = {
        {&m_btnHomePage, ":/images/img/首页ico.png", "首页", "btnHomePage"},
        {&m_btnLiveMedia, ":/images/img/我的直播ico.png", "直播", "btnLiveMedia"},
        {&m_btnTeacherTrain, ":/images/img/Ostrel师训ico.png", "Ostrel师训", "btnTeacherTrain"},
        {&m_btnPlayMedia, ":/images/img/点播课程svg.png", "点播", "btnPlayMedia"},
        {&m_btnMicroLsnMedia, ":/images/img/点播课程svg.png", "微课", "btnMicroLsnMedia"},
        {&m_btnFamilyEdu, ":/images/img/家庭教育ico.png", "家庭教育", "btnFamilyEdu"},
    };
    // fromUtf8 turns the UTF-8 literals, including the Chinese texts and paths, into QStrings.
    for (const auto& section : sections)
        *section.button = makeSectionButton(QString::fromUtf8(section.icon),
                                            QString::fromUtf8(section.text), section.name);
    leftLayout->addWidget(m_logoLabel);
    leftLayout->addWidget(m_titleLabel);
    leftLayout->addSpacing(6);
    // Teacher training is created third but laid out last, after family education.
    for (QWidget* w : {m_btnHomePage, m_btnLiveMedia, m_btnPlayMedia, m_btnMicroLsnMedia,
                       m_btnFamilyEdu, m_btnTeacherTrain})
        leftLayout->addWidget(w);

    // Search group: the box with its button inside, at the right end.
    auto* searchLayout = new QHBoxLayout;
    searchLayout->setSpacing(20);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setMinimumSize(260, 26);
    m_searchEdit->setMaximumSize(320, 26);
    m_searchEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{border-radius:13px;background-color:white;color:black;;border: 2px solid gray;}"));
    m_searchEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_searchEdit->setPlaceholderText(QStringLiteral("搜索"));
    // As a child of the line edit, the button is drawn inside the box. The stretch in inBoxLayout
    // pushes it to the right end, 15 pixels from the edge.
    m_btnSearch = new myPushButton(m_searchEdit);
    m_btnSearch->setObjectName(QStringLiteral("btnSearch"));
    m_btnSearch->setFixedSize(16, 16);
    m_btnSearch->setStyleSheet(QStringLiteral(
        "QPushButton{background-color:transparent;border-image: url(:/image/topwidget/btn_search (1).png);}"
        "QPushButton::hover{border-image: url(:/image/topwidget/btn_search (2).png);}"
        "QPushButton::pressed{border-image: url(:/image/topwidget/btn_search (3).png);}"));
    auto* inBoxLayout = new QHBoxLayout(m_searchEdit);
    inBoxLayout->addStretch();
    inBoxLayout->addWidget(m_btnSearch);
    inBoxLayout->setSpacing(0);
    inBoxLayout->setContentsMargins(0, 0, 15, 0);
    const QMargins margins = m_searchEdit->textMargins();
    // Keeps typed text clear of the button: with the 16-pixel button, the right margin is 16 + 15
    // = 31 pixels, and the left margin grows by 15.
    m_searchEdit->setTextMargins(margins.left() + 15, margins.top(),
                                 m_btnSearch->width() + 15, margins.bottom());
    searchLayout->addWidget(m_searchEdit);

    // User group: avatar, user name with its menu, my cache, my space.
    auto* userLayout = new QHBoxLayout;
    userLayout->setContentsMargins(0, 0, 0, 0);
    m_headLabel = new QLabel(this);
    m_headLabel->setObjectName(QStringLiteral("headLabel"));
    m_headLabel->setFixedSize(36, 36);
    m_headLabel->setStyleSheet(QStringLiteral("QLabel{background-color:transparent;border-radius: 18px;}"));
    // The name is a placeholder until setUserName() is called.
    m_btnUserName = makeUserButton(QStringLiteral("某某某"), "btnUserName");
    m_btnUserName->setStyleSheet(kMenuIndicator);
    m_btnPersonCache = makeUserButton(QStringLiteral("我的缓存"), "btnPersonCache");
    m_btnPersonSpace = makeUserButton(QStringLiteral("我的空间"), "btnPersonSpace");
    // The casts give the braced list a single element type, since it mixes a QLabel with buttons.
    for (QWidget* w : {static_cast<QWidget*>(m_headLabel), static_cast<QWidget*>(m_btnUserName),
                       static_cast<QWidget*>(m_btnPersonCache), static_cast<QWidget*>(m_btnPersonSpace)})
        userLayout->addWidget(w);

    mainLayout->addLayout(leftLayout);
    // The two expanding spacers share the free width, which keeps the search group between the
    // left and user groups.
    mainLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mainLayout->addLayout(searchLayout);
    mainLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mainLayout->addLayout(userLayout);

    // The user menu; "个人资料" is built and wired but not offered.
    m_userMenu = std::make_unique<QMenu>();
    m_actPersonInfo = new QAction(QStringLiteral("个人资料"), this);
    m_actMySetting = new QAction(QStringLiteral("设置"), this);
    m_actCancelRtmp = new QAction(QStringLiteral("直播结束"), this);
    m_actUpdateSoft = new QAction(QStringLiteral("在线更新"), this);
    m_actLogout = new QAction(QStringLiteral("退出"), this);
    m_userMenu->addAction(m_actMySetting);
    m_userMenu->addAction(m_actCancelRtmp);
    m_userMenu->addAction(m_actUpdateSoft);
    m_userMenu->addAction(m_actLogout);
    m_btnUserName->setMenu(m_userMenu.get());

    // Enter in the box and the search button both go through startSearch().
    connect(m_searchEdit, &QLineEdit::returnPressed, this, &TopWidgets::startSearch);
    connect(m_btnSearch, &QPushButton::clicked, this, &TopWidgets::startSearch);

    // Action signals are connected before the selecting slots at the next two connections, so for
    // the menu the signal is emitted before the user-name button is selected. Slots run in
    // connection order.
    connect(m_actPersonInfo, &QAction::triggered, this, &TopWidgets::clickedBtnPersonInfo);
    connect(m_actMySetting, &QAction::triggered, this, &TopWidgets::clickedbtnMySetting);
    connect(m_actCancelRtmp, &QAction::triggered, this, &TopWidgets::clickedBtnCancelRtmp);
    connect(m_actUpdateSoft, &QAction::triggered, this, &TopWidgets::clickedBtnUpdateSoft);
    connect(m_actLogout, &QAction::triggered, this, &TopWidgets::clickedBtnLogout);
    connect(m_actPersonInfo, &QAction::triggered, this, &TopWidgets::onClickPersonInfo);
    // Settings, like personal info, marks the user-name button as current.
    connect(m_actMySetting, &QAction::triggered, this, &TopWidgets::onClickPersonInfo);

    // Each button selects itself before its signal reaches the main window.
    connect(m_btnHomePage, &QPushButton::clicked, this, &TopWidgets::onClickHomePage);
    connect(m_btnLiveMedia, &QPushButton::clicked, this, &TopWidgets::onClickLiveMedia);
    connect(m_btnTeacherTrain, &QPushButton::clicked, this, &TopWidgets::onClickTeacherTrain);
    connect(m_btnPlayMedia, &QPushButton::clicked, this, &TopWidgets::onClickPlayMedia);
    connect(m_btnMicroLsnMedia, &QPushButton::clicked, this, &TopWidgets::onClickMicroLsnMeida);
    connect(m_btnFamilyEdu, &QPushButton::clicked, this, &TopWidgets::onClickFamilyEdu);
    // A click on the user-name button only selects it; no bar signal is connected to this click.
    connect(m_btnUserName, &QPushButton::clicked, this, &TopWidgets::onClickPersonInfo);
    connect(m_btnPersonCache, &QPushButton::clicked, this, &TopWidgets::onClickPersonCache);
    connect(m_btnPersonSpace, &QPushButton::clicked, this, &TopWidgets::onClickPersonSpace);

    // These run after the selecting slots connected above, because Qt calls slots in the order
    // they were connected.
    connect(m_btnHomePage, &QPushButton::clicked, this, &TopWidgets::clickedBtnHomePage);
    connect(m_btnLiveMedia, &QPushButton::clicked, this, &TopWidgets::clickedBtnLiveMedia);
    connect(m_btnTeacherTrain, &QPushButton::clicked, this, &TopWidgets::clickedBtnTeacherTrain);
    connect(m_btnPlayMedia, &QPushButton::clicked, this, &TopWidgets::clickedBtnPlayMedia);
    connect(m_btnMicroLsnMedia, &QPushButton::clicked, this, &TopWidgets::clickedBtnMicroLsnMedia);
    connect(m_btnFamilyEdu, &QPushButton::clicked, this, &TopWidgets::clickedBtnFamilyEdu);
    connect(m_btnPersonCache, &QPushButton::clicked, this, &TopWidgets::clickedBtnPersonCache);
    connect(m_btnPersonSpace, &QPushButton::clicked, this, &TopWidgets::clickedBtnPersonSpace);

    // Gives every button its unselected style, including the menu arrow on the user-name button,
    // before home is marked.
    clearBtnStyle();
    m_btnHomePage->setStyleSheet(kSelectedStyle);

    // Hidden buttons keep their connections but take no room in the layout.
    m_btnTeacherTrain->hide();
    m_btnFamilyEdu->hide();
}

// Resets the eight plain buttons and the user-name button, which keeps its arrow. Clearing
// m_curBtn makes the next selectButton() call always restyle.
void TopWidgets::clearBtnStyle()
{
    for (QPushButton* button : {m_btnHomePage, m_btnLiveMedia, m_btnPlayMedia, m_btnMicroLsnMedia,
                                m_btnFamilyEdu, m_btnTeacherTrain, m_btnPersonCache, m_btnPersonSpace})
        button->setStyleSheet(kNormalStyle);
    m_btnUserName->setStyleSheet(kNormalStyle + kMenuIndicator);
    m_curBtn = nullptr;
}

// Selecting the button that is already current does nothing. For example, a second click on live
// skips the restyle, while the first click after construction (m_curBtn null) always applies it.
void TopWidgets::selectButton(QPushButton* button)
{
    if (m_curBtn == button)
        return;
    clearBtnStyle();
    // The user-name button needs the arrow rule appended, or the selected sheet would drop it.
    button->setStyleSheet(button == m_btnUserName ? kSelectedStyle + kMenuIndicator : kSelectedStyle);
    m_curBtn = button;
}

void TopWidgets::setUserName(const QString& name)
{
    // A button reads "&" as the mark of its shortcut key: doubled, the name shows as it is.
    m_btnUserName->setText(ReplyText::shown(name).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void TopWidgets::setUserHeadImg(const QPixmap& pixmap)
{
    // A scaled copy: later changes of the caller's picture do not reach the label.
    if (pixmap.isNull())
        m_headLabel->clear();
    else
        m_headLabel->setPixmap(pixmap.scaled(m_headLabel->size()));
}

void TopWidgets::setUserRole(bool teacher)
{
    // The teacher-training button stays hidden for every role.
    Q_UNUSED(teacher)
}

// Called directly, each slot marks its button without emitting any bar signal.
void TopWidgets::onClickHomePage() { selectButton(m_btnHomePage); }
void TopWidgets::onClickLiveMedia() { selectButton(m_btnLiveMedia); }
void TopWidgets::onClickTeacherTrain() { selectButton(m_btnTeacherTrain); }
void TopWidgets::onClickPlayMedia() { selectButton(m_btnPlayMedia); }
void TopWidgets::onClickMicroLsnMeida() { selectButton(m_btnMicroLsnMedia); }
void TopWidgets::onClickFamilyEdu() { selectButton(m_btnFamilyEdu); }
// No button is connected to this slot, and it changes nothing.
void TopWidgets::onClickVideoSession() {}
void TopWidgets::onClickPersonInfo() { selectButton(m_btnUserName); }
void TopWidgets::onClickPersonCache() { selectButton(m_btnPersonCache); }
void TopWidgets::onClickPersonSpace() { selectButton(m_btnPersonSpace); }

void TopWidgets::startSearch()
{
    const QString text = m_searchEdit->text();
    // Only empty text is dropped; text of blanks alone is emitted as it is, untrimmed.
    if (!text.isEmpty())
        emit clickedBtnSearch(text);
}

void TopWidgets::mouseMoveEvent(QMouseEvent* event)
{
    // Calls QWidget's handler directly, not baseWidget's.
    QWidget::mouseMoveEvent(event);
}
