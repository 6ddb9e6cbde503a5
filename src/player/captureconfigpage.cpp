/*
 * The snapshot settings page keeps a two-way link with Config: changes of the stored folder and
 * quality update the controls, and edits in the controls are written back only while auto-apply is
 * on; applyToUi and commitUi move all three values at once.
 */
#include "captureconfigpage.h"

#include "player_support/config.h"
#include "slider.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLineEdit>
#include <QToolButton>
#include <QUrl>

CaptureConfigPage::CaptureConfigPage(QWidget* parent)
    : ConfigPageBase(parent)
{
    auto* formLayout = new QFormLayout();
    setLayout(formLayout);
    auto* hb = new QHBoxLayout();
    mpDir = new QLineEdit();
    // Disabled, so the folder is set only through the "..." dialog or from the settings.
    mpDir->setEnabled(false);
    hb->addWidget(mpDir);
    auto* bt = new QToolButton();
    bt->setText(QStringLiteral("..."));
    hb->addWidget(bt);
    connect(bt, SIGNAL(clicked()), this, SLOT(selectSaveDir()));
    bt = new QToolButton();
    bt->setText(tr("Browse"));
    hb->addWidget(bt);
    connect(bt, SIGNAL(clicked()), this, SLOT(browseCaptureDir()));
    formLayout->addRow(tr("Save dir"), hb);

    mpFormat = new QComboBox();
    // "Original" comes first, before the formats QImageWriter can write; it is stored by its text
    // like the others.
    mpFormat->addItem(QStringLiteral("Original"));
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        mpFormat->addItem(QString::fromLatin1(format));
    formLayout->addRow(tr("Save format"), mpFormat);

    mpQuality = new Slider();
    mpQuality->setOrientation(Qt::Horizontal);
    mpQuality->setRange(0, 100);
    mpQuality->setSingleStep(1);
    mpQuality->setTickInterval(10);
    mpQuality->setTickPosition(QSlider::TicksBelow);
    formLayout->addRow(tr("Quality"), mpQuality);

    // Only the folder and quality follow the settings live; the format list is updated by
    // applyToUi alone.
    connect(&Config::instance(), SIGNAL(captureDirChanged(QString)), mpDir, SLOT(setText(QString)));
    connect(&Config::instance(), SIGNAL(captureQualityChanged(int)), mpQuality, SLOT(setValue(int)));
    connect(mpDir, SIGNAL(textChanged(QString)), this, SLOT(changeDirByUi(QString)));
    connect(mpFormat, SIGNAL(currentIndexChanged(QString)), this, SLOT(changeFormatByUi(QString)));
    connect(mpQuality, SIGNAL(valueChanged(int)), this, SLOT(changeQualityByUi(int)));
}

QString CaptureConfigPage::pageTitle() const
{
    return tr("Capture");
}

void CaptureConfigPage::applyToUi()
{
    const Config& c = Config::instance();
    mpDir->setText(c.captureDir());
    // A stored format that is not in the list leaves the current choice unchanged.
    const int index = mpFormat->findText(c.captureFormat(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        mpFormat->setCurrentIndex(index);
    mpQuality->setValue(c.captureQuality());
}

void CaptureConfigPage::commitUi()
{
    Config& c = Config::instance();
    c.setCaptureDir(mpDir->text());
    c.setCaptureFormat(mpFormat->currentText());
    c.setCaptureQuality(mpQuality->value());
}

void CaptureConfigPage::changeDirByUi(const QString& dir)
{
    // With auto-apply off, as in the settings dialog, the edit waits for commitUi.
    if (autoApply())
        Config::instance().setCaptureDir(dir);
}

void CaptureConfigPage::changeFormatByUi(const QString& format)
{
    if (autoApply())
        Config::instance().setCaptureFormat(format);
}

void CaptureConfigPage::changeQualityByUi(int quality)
{
    if (autoApply())
        Config::instance().setCaptureQuality(quality);
}

void CaptureConfigPage::selectSaveDir()
{
    // A cancelled dialog returns an empty string and leaves the folder as it was.
    const QString dir = QFileDialog::getExistingDirectory(nullptr, tr("Save dir"), mpDir->text());
    if (!dir.isEmpty())
        mpDir->setText(dir);
}

void CaptureConfigPage::browseCaptureDir()
{
    qDebug("browse capture dir");
    QDesktopServices::openUrl(QUrl(QStringLiteral("file:///") + mpDir->text()));
}
