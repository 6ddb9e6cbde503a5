#include "allinfowidget.h"

#include "cabscombobox.h"
#include "constants.h"

#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QGridLayout>

AllInfoWidget::AllInfoWidget(QWidget* parent)
    : baseMainWid(parent)
    , m_micList(new CAbsComboBox(this))
    , m_checkMic(new QCheckBox(tr("麦克风"), this))
    , m_checkVirMic(new QCheckBox(tr("系统声音"), this))
{
    m_micList->setObjectName(QStringLiteral("comboBox_mic"));
    m_checkMic->setObjectName(QStringLiteral("checkBox_mic"));
    m_checkVirMic->setObjectName(QStringLiteral("checkBox_virMic"));
    m_mainLayout->addWidget(m_micList, 0, 0);
    m_mainLayout->addWidget(m_checkMic, 1, 0);
    m_mainLayout->addWidget(m_checkVirMic, 2, 0);
    connect(m_micList, &CAbsComboBox::signalShowPopup, this, &AllInfoWidget::refreshMicList);
    connect(m_micList, &QComboBox::currentTextChanged, this, &AllInfoWidget::currentMicChanged);
    refreshMicList();
}

AllInfoWidget::~AllInfoWidget() = default;

void AllInfoWidget::refreshMainWid() {}

void AllInfoWidget::leaveMainWid() {}

void AllInfoWidget::refreshMicList()
{
    const QString current = m_micList->currentText();
    QStringList names;
    for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput))
        names << device.deviceName();
    names.removeDuplicates();
    const QSignalBlocker blocker(m_micList);
    m_micList->clear();
    m_micList->addItems(names);
    const int index = names.indexOf(current);
    m_micList->setCurrentIndex(index >= 0 ? index : (names.isEmpty() ? -1 : 0));
}

QString AllInfoWidget::getMicName()
{
    refreshMicList();
    return m_micList->currentIndex() >= 0 ? m_micList->currentText() : QString();
}

bool AllInfoWidget::isMicChecked() const
{
    return m_checkMic->isChecked();
}

bool AllInfoWidget::isVirMicChecked() const
{
    return m_checkVirMic->isChecked();
}

void AllInfoWidget::handleAddBeforeDownWid(QJsonObject record)
{
    m_downloadRecords.append(record);
}

void AllInfoWidget::handleNewDownload(QJsonObject record)
{
    QJsonObject download;
    download.insert(KEY_FILE_NAME, record.value(KEY_TITLE));
    download.insert(KEY_FILE_URL, record.value(KEY_VIDEO));
    download.insert(KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START);
    m_downloadRecords.append(download);
}
