#include "mysetting.h"
#include "ui_mysetting.h"

#include "absFiles/mywebpage.h"
#include "absFiles/mywebview.h"
#include "configdata.h"
#include "constants.h"
#include "download/downloadlist.h"
#include "download/downloadwidget.h"
#include "logprefix.h"
#include "mediaWidget/userdata.h"
#include "platform/captureinputs.h"
#include "platform/registry.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "protocol/replytext.h"
#include "settingdata.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString kSelectedStyle = QStringLiteral(
    "QPushButton{background-color:rgb(85,170,255);color:white;font-size:14px;font-family:宋体;"
    "border-image:url();border-top:0px solid;}"
    "QPushButton:pressed{background-color:rgb(85,170,255);color:white;}");
const QString kUnselectedStyle = QStringLiteral(
    "QPushButton{background-color:white;color:black;font-size:14px;font-family:宋体;"
    "border-image:url();border-top:0px solid;}"
    "QPushButton:pressed{background-color:rgb(85,170,255);color:white;}");
const QString kSaveStyle = QStringLiteral(
    "QPushButton{background-color:blue;color:white;font-size:14px;font-family:宋体;border-radius:18px;"
    "border:1px solid gray;border-image:url();border-top:0px solid;}"
    "QPushButton:pressed{background-color:rgb(85, 170, 255);color:white;font-size:14px;font-family:宋体;"
    "border-radius:18px;border:1px solid gray;border-image:url();border-top:0px solid;}");
const QString kDarkLabelStyle = QStringLiteral("QLabel{background-color:transparent;color:black;}");
// The page's transparent, borderless style would leave an unchecked box invisible.
const QString kCheckBoxStyle = QStringLiteral(
    "QCheckBox::indicator{width:16px;height:16px;border:1px solid gray;border-radius:3px;background-color:white;}"
    "QCheckBox::indicator:checked{border:0px;border-image:url(:/images/img/个人中心勾选.png);}");

// The page's transparent style would reach the drop-down lists too and draw the entry under
// the mouse white on white: the lists get a ground and a highlight of their own.
// The entries are drawn as the box's own items.
const QString kPopupStyle = QStringLiteral("QWidget{background-color:white;color:black;}");
const QString kItemStyle = QStringLiteral(
    "QComboBox::item{background-color:white;color:black;}"
    "QComboBox::item:selected{background-color:rgb(85,170,255);color:white;}");

constexpr int kPasswordMaxLength = 16;
constexpr int kPasswordMinLength = 8;
constexpr int kScaleCount = 5;

// The first preset offered on a screen of each width: the narrowest at least as wide.
struct PresetFor
{
    int minWidth;
    int index;
};
constexpr PresetFor kPresetFor[] = {{1367, 0}, {1281, 1}, {1025, 2}, {801, 3}, {641, 4}, {640, 5}};

void writeRegistry(const QString& name, const QString& value)
{
    QSettings reg = platform::registry(REG_PATH);
    reg.setValue(name, value);
}

// Clears the list and fills it with names, then makes the entry that was current before the
// refill current again when it is still there. Every change of the current entry reaches
// the list's change handler, as the user's own choice would.
void refill(QComboBox* list, const QStringList& names)
{
    const QString previous = list->currentText();
    list->clear();
    for (const QString& name : names) {
        LOG_DEBUG << name;
        list->addItem(name);
    }
    const int again = list->findText(previous, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (again >= 0)
        list->setCurrentIndex(again);
}

} // namespace

MySetting::MySetting(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MySetting)
    , m_resetPwdPost(new PostDataJson)
{
    m_resetPwdPost->setParent(this);
    ui->setupUi(this);
    connect(ConfigData::getInstance(), &ConfigData::writeFailed, this, &MySetting::showRecordsNotWritten);

    setStyleSheet(QStringLiteral("QWidget{background-color:transparent;border-image: url();border-top:0px solid;}"));
    setMouseTracking(true);

    resetBtnStyle();
    ui->btnMySpace->setStyleSheet(kSelectedStyle);

    ui->userPng->setStyleSheet(QStringLiteral("QLabel{background-color:transparent;border-radius:60px;}"));
    for (QLabel* label : {ui->userSmName, ui->userCmName, ui->userName, ui->label_2, ui->label_3, ui->label_4})
        label->setStyleSheet(kDarkLabelStyle);
    ui->btnSave->setStyleSheet(kSaveStyle);
    ui->checkBox_mic->setStyleSheet(kCheckBoxStyle);
    ui->checkBox_virMic->setStyleSheet(kCheckBoxStyle);
    for (QComboBox* box :
         {ui->comboBox_mic, ui->comboBox_camera, ui->comboBox_screen_size, ui->comboBox_scale_screen_size})
    {
        box->setStyleSheet(QStringLiteral("QComboBox{%1}").arg(box->styleSheet()) + kItemStyle);
        box->view()->parentWidget()->setStyleSheet(kPopupStyle);
    }
    const QRegularExpression allowed(QStringLiteral("[a-zA-Z0-9]+$"));
    for (QLineEdit* edit : {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3}) {
        edit->setValidator(new QRegularExpressionValidator(allowed, edit));
        edit->setMaxLength(kPasswordMaxLength);
    }

    auto* spaceLayout = new QGridLayout(ui->browserWidget);
    spaceLayout->setContentsMargins(0, 0, 0, 0);
    spaceLayout->setSpacing(0);
    m_spaceView = new MyWebView(ui->browserWidget);
    m_spaceView->setObjectName(QStringLiteral("m_spaceView"));
    m_spacePage = m_spaceView->usePrivatePage(this, WEB_USER_AGENT);
    spaceLayout->addWidget(m_spaceView);

    connect(m_resetPwdPost, &PostDataJson::postJsonFinished, this, &MySetting::slotPostResetPwdFinished);
    // The avatar arrives after sign-in; a header already on screen shows it when it comes.
    connect(UserData::getInstance(), &UserData::avatarChanged, this, &MySetting::showAvatar);

    ui->btnMyInfo->hide();
    ui->btnMyMessage->hide();

    // The rows that the download list shows before it is on screen: as many as its tallest.
    ui->downloadScroll->viewport()->setObjectName(QStringLiteral("widget_3"));
    ui->downloadScroll->setHiddenHeight(ui->widget->maximumHeight());
    connect(ui->downloadScroll, &DownloadList::sendLocalPlay, this, &MySetting::sendLocalPlay);

    resetMicCbobox();
    resetCameraCbobox();
    connect(ui->comboBox_mic, &CAbsComboBox::signalShowPopup, this, &MySetting::resetMicCbobox);
    connect(ui->comboBox_camera, &CAbsComboBox::signalShowPopup, this, &MySetting::resetCameraCbobox);

    ui->label_aboutUs->setText(APP_TITLE + QCoreApplication::applicationVersion());

    const QScreen* screen = QGuiApplication::primaryScreen();
    initScreenSizeCbobox(firstPresetIndex(screen ? screen->geometry().width() : 0));
    connect(ui->comboBox_screen_size, &QComboBox::currentTextChanged, this,
            &MySetting::onComboBox_screen_sizeCurrentTextChanged);
    restoreCaptureSettings();
}

MySetting::~MySetting()
{
    delete ui;
}

void MySetting::restoreCaptureSettings()
{
    const QSettings reg = platform::registry(REG_PATH);
    const QString screenSize = reg.value(REG_SCREEN_SIZE).toString();
    bool ok = false;
    int scale = reg.value(REG_SCALE_SCREEN_SIZE).toInt(&ok);
    LOG_DEBUG << screenSize << scale;

    // A value this list does not offer leaves "全屏" showing and the stored text alone.
    const int size = ui->comboBox_screen_size->findText(screenSize, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (size >= 0)
        ui->comboBox_screen_size->setCurrentIndex(size);

    // A stored scale that is no number or out of range shows as "原画质", the broadcast's
    // default, and is not written back.
    if (!ok || scale < 0 || scale >= kScaleCount) {
        if (reg.contains(REG_SCALE_SCREEN_SIZE))
            LOG_DEBUG << "stored scale not offered, kept as it is";
        scale = 0;
    }
    if (scale > 0)
        ui->comboBox_scale_screen_size->setCurrentIndex(scale);
}

// ---- header, side buttons and sub-pages ----

void MySetting::showAvatar()
{
    const QPixmap* avatar = UserData::getInstance()->m_userPixmap;
    if (!avatar || avatar->isNull())
        return;
    // Scaled to the label and cut to its round shape (a style sheet's radius does not clip).
    const QSize size = ui->userPng->size();
    QPixmap round(size);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(QPointF(0, 0), size));
    painter.setClipPath(circle);
    painter.drawPixmap(0, 0, avatar->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    ui->userPng->setPixmap(round);
    LOG_DEBUG << avatar->size();
}

void MySetting::setCurBtn(int index)
{
    const UserData* user = UserData::getInstance();
    showAvatar();

    loadPersonalSpace();

    ui->userSmName->setText(ReplyText::shown(user->m_smName));
    ui->userCmName->setText(ReplyText::shown(user->m_cmName));
    ui->userName->setText(ReplyText::shown(user->m_userRealname));

    switch (index) {
    case 0:
        on_btnMySpace_clicked();
        break;
    case 1:
        on_btnMyMessage_clicked();
        break;
    case 2:
        on_btnMyCache_clicked();
        break;
    case 3:
        on_btnMyInfo_clicked();
        break;
    case 4:
        on_btnMySet_clicked();
        break;
    default:
        break;
    }
}

void MySetting::resetBtnStyle()
{
    for (QPushButton* button :
         {ui->btnMySpace, ui->btnMyMessage, ui->btnMyCache, ui->btnMyInfo, ui->btnMySet, ui->btnMyAboutUs})
        button->setStyleSheet(kUnselectedStyle);
}

void MySetting::openSubPage(int index)
{
    QPushButton* const buttons[] = {ui->btnMySpace, ui->btnMyMessage, ui->btnMyCache,
                                    ui->btnMyInfo,  ui->btnMySet,     ui->btnMyAboutUs};
    ui->stackedWidget->setCurrentIndex(index);
    resetBtnStyle();
    buttons[index]->setStyleSheet(kSelectedStyle);
}

void MySetting::on_btnMySpace_clicked()
{
    openSubPage(0);
    if (!UserData::getInstance()->m_userId.isEmpty())
        loadPersonalSpace();
}

// Loads the personal web space unless the view shows it already.
void MySetting::loadPersonalSpace()
{
    const QUrl address = personalSpaceUrl();
    LOG_DEBUG << loggable(address);
    if (m_spaceView->url() != address)
        m_spaceView->load(address);
}

void MySetting::on_btnMyMessage_clicked()
{
    openSubPage(1);
}

void MySetting::on_btnMyCache_clicked()
{
    openSubPage(2);
}

void MySetting::on_btnMyInfo_clicked()
{
    openSubPage(3);
}

void MySetting::on_btnMySet_clicked()
{
    openSubPage(4);
}

void MySetting::on_btnMyAboutUs_clicked()
{
    openSubPage(5);
    // The page scroll may still stand where the taller settings left it: the about text is at
    // the top.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->verticalScrollBar()->setValue(0);
            break;
        }
    }
}

QUrl MySetting::personalSpaceUrl()
{
    const UserData* user = UserData::getInstance();
    QUrl address(SettingData::getInstance().getHttpServer() + PlatformPaths::kPersonalSpacePage,
                 QUrl::TolerantMode);
    // Each value fully percent-encoded: a "&", "#" or "+" in it stays part of the value.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("user_id"), encoded(user->m_userId));
    query.addQueryItem(KEY_TOKEN, encoded(user->m_token));
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("2"));
    address.setQuery(query);
    return address;
}

QString MySetting::loggable(const QUrl& address)
{
    QUrlQuery query(address);
    if (query.hasQueryItem(KEY_TOKEN)) {
        query.removeAllQueryItems(KEY_TOKEN);
        query.addQueryItem(KEY_TOKEN, QString());
    }
    QUrl shown(address);
    shown.setQuery(query);
    return shown.toString();
}

// ---- download list ----

void MySetting::slotAddDownloadWid(QJsonObject jsonObj)
{
    ui->downloadScroll->addNew(jsonObj);
}

void MySetting::slotAddBeforeDownWid(QJsonObject jsonObj)
{
    // Its row is made when it comes into view: a list of thousands costs the few rows shown.
    ui->downloadScroll->addStored(jsonObj);
}

void MySetting::showRecordsNotWritten(QString path, QString reason)
{
    // Shown without holding up the download that wrote the record; the store says it once.
    auto* notice = new QMessageBox(QMessageBox::Warning, APP_TITLE,
                                   QStringLiteral("下载记录无法保存（%1），之前的记录已保留：\n%2")
                                       .arg(reason, QDir::toNativeSeparators(path)),
                                   QMessageBox::Ok, this);
    notice->setObjectName(QStringLiteral("recordsNotWrittenNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    QTimer::singleShot(0, notice, &QWidget::show);
}

QList<DownLoadWidget*> MySetting::downloadRows()
{
    return ui->downloadScroll->rows();
}

int MySetting::downloadCount() const
{
    return ui->downloadScroll->count();
}

DownLoadWidget* MySetting::downloadRow(int index)
{
    return ui->downloadScroll->row(index);
}

// ---- devices ----

void MySetting::resetMicCbobox()
{
    refill(ui->comboBox_mic, platform::CaptureInputs::microphoneNames());
}

void MySetting::resetCameraCbobox()
{
    QStringList cameras = platform::CaptureInputs::cameraDescriptions();
    cameras.removeAll(SCREEN_CAPTURE_DEVICE);
    refill(ui->comboBox_camera, cameras);
}

QString MySetting::getMicName()
{
    const QString chosen = ui->comboBox_mic->currentText();
    resetMicCbobox();
    const QString name = ui->comboBox_mic->currentIndex() >= 0 ? ui->comboBox_mic->currentText() : QString();
    // The list now holds another microphone than the one chosen: say so before the broadcast
    // uses it. The new entry is the chosen one from now on, so this is told once.
    if (isMicChecked() && !chosen.isEmpty() && name != chosen) {
        LOG_DEBUG << "microphone gone:" << chosen << "now:" << name;
        const QString instead = name.isEmpty() ? tr("系统默认输入") : name;
        QMessageBox::about(window(), tr("提示"), tr("麦克风“%1”已断开，将使用“%2”").arg(chosen, instead));
    }
    return name;
}

bool MySetting::isMicChecked() const
{
    return ui->checkBox_mic->isChecked();
}

bool MySetting::isVirMicChecked() const
{
    return ui->checkBox_virMic->isChecked();
}

void MySetting::on_comboBox_mic_currentIndexChanged(QString text)
{
    resetMicReg(text);
}

void MySetting::on_comboBox_camera_currentIndexChanged(QString text)
{
    resetCameraReg(text);
}

void MySetting::resetMicReg(QString text)
{
    writeRegistry(REG_RTMP_MIC, text);
    emit currentMicChanged(text);
}

void MySetting::resetCameraReg(QString text)
{
    writeRegistry(REG_RTMP_CAMERA, text);
    emit currentCameraChanged(text);
}

// ---- capture size and output scale ----

int MySetting::firstPresetIndex(int screenWidth)
{
    for (const PresetFor& preset : kPresetFor) {
        if (screenWidth >= preset.minWidth)
            return preset.index;
    }
    return int(CAPTURE_SIZE_PRESETS.size());
}

void MySetting::initScreenSizeCbobox(int firstPreset)
{
    ui->comboBox_screen_size->addItem(tr("全屏"));
    ui->comboBox_screen_size->addItems(CAPTURE_SIZE_PRESETS.mid(qMax(0, firstPreset)));
    ui->comboBox_screen_size->addItem(tr("自定义"));
}

void MySetting::onComboBox_screen_sizeCurrentTextChanged(QString text)
{
    writeRegistry(REG_SCREEN_SIZE, text);
}

void MySetting::on_comboBox_scale_screen_size_currentIndexChanged(int index)
{
    if (index >= 0 && index < kScaleCount)
        SettingData::getInstance().setScaleScreenSize(index);
}

// ---- password change ----

void MySetting::on_btnSave_clicked()
{
    const QString oldPassword = ui->lineEdit->text();
    const QString newPassword = ui->lineEdit_2->text();
    const QString repeated = ui->lineEdit_3->text();
    if (oldPassword.isEmpty() && newPassword.isEmpty() && repeated.isEmpty()) {
        ui->messageLabel->setText(tr("设置成功"));
        return;
    }
    if (oldPassword.isEmpty()) {
        ui->messageLabel->setText(tr("旧密码不能为空"));
        return;
    }
    if (newPassword.isEmpty()) {
        ui->messageLabel->setText(tr("新密码不能为空"));
        return;
    }
    if (newPassword.size() < kPasswordMinLength) {
        ui->messageLabel->setText(tr("密码最少为8个字符"));
        return;
    }
    if (repeated != newPassword) {
        ui->messageLabel->setText(tr("两次输入密码不同"));
        return;
    }

    // An earlier text ("设置成功" above all) must not stand for this request's outcome.
    ui->messageLabel->clear();
    m_resetPwdPost->m_url = SettingData::getInstance().getHttpServer() + PlatformPaths::kChangePassword;
    const QJsonObject body{{KEY_TOKEN, UserData::getInstance()->m_token},
                           {QStringLiteral("user_main"),
                            QJsonObject{{QStringLiteral("user_password_new"), newPassword},
                                        {QStringLiteral("user_password_old"), oldPassword}}}};
    m_resetPwdPost->m_data = QJsonDocument(body).toJson();
    m_resetPwdPost->start();
    // The request has its own copy of the body; the helper keeps no password.
    m_resetPwdPost->m_data.clear();
}

void MySetting::slotPostResetPwdFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    LOG_DEBUG << reply->error();
    const PlatformReply envelope(reply);
    // Whatever the reply says, the passwords leave the fields.
    for (QLineEdit* edit : {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3})
        edit->clear();
    if (!envelope.isSuccess()) {
        ui->messageLabel->setText(tr("密码修改失败"));
        return;
    }
    LOG_DEBUG << "send reset pwd success";
    if (envelope.hasData())
        ui->messageLabel->setText(tr("密码修改成功"));
}
