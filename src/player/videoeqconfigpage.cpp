/*
 * Builds the engine chooser and four equalizer sliders. Each slider's raw value goes out at once
 * through its own signal, while the getters scale it by 1/100. The combo items and mEngines share
 * one order, so a combo index maps straight to an engine. engineChanged fires from setEngine or
 * from a user choice in the box.
 */
#include "videoeqconfigpage.h"

#include "slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

VideoEQConfigPage::VideoEQConfigPage(QWidget* parent)
    : QWidget(parent)
{
    auto* gl = new QGridLayout(this);
    mpEngine = new QComboBox();
    gl->addWidget(new QLabel(tr("Engine")), 0, 0);
    gl->addWidget(mpEngine, 0, 1);
    // Runs before the connect below, so filling the box here emits no engineChanged.
    setEngines({EngineLibswscale});
    connect(mpEngine, SIGNAL(currentIndexChanged(int)), this, SLOT(onEngineChangedByUI()));

    // Pairs each label with the member that receives its slider, in row order: brightness,
    // contrast, hue, saturation.
    const std::pair<const char*, Slider**> sliders[] = {
        {QT_TR_NOOP("Brightness"), &mpBSlider}, {QT_TR_NOOP("Constrast"), &mpCSlider},
        {QT_TR_NOOP("Hue"), &mpHSlider}, {QT_TR_NOOP("Saturation"), &mpSSlider}};
    int row = 1;
    for (const auto& s : sliders) {
        auto* slider = new Slider();
        slider->setOrientation(Qt::Horizontal);
        slider->setTickInterval(2);
        slider->setRange(-100, 100);
        slider->setValue(0);
        *s.second = slider;
        gl->addWidget(new QLabel(tr(s.first)), row, 0);
        gl->addWidget(slider, row, 1);
        ++row;
    }
    mpGlobal = new QCheckBox(tr("Global"));
    mpGlobal->setEnabled(false);
    mpGlobal->setChecked(false);
    mpResetButton = new QPushButton(tr("Reset"));
    gl->addWidget(mpGlobal, row, 0, Qt::AlignLeft);
    gl->addWidget(mpResetButton, row, 1, Qt::AlignRight);

    connect(mpBSlider, SIGNAL(valueChanged(int)), this, SIGNAL(brightnessChanged(int)));
    connect(mpCSlider, SIGNAL(valueChanged(int)), this, SIGNAL(contrastChanged(int)));
    connect(mpHSlider, SIGNAL(valueChanged(int)), this, SIGNAL(hueChanegd(int)));
    connect(mpSSlider, SIGNAL(valueChanged(int)), this, SIGNAL(saturationChanged(int)));
    connect(mpGlobal, SIGNAL(toggled(bool)), this, SLOT(onGlobalSet(bool)));
    connect(mpResetButton, SIGNAL(clicked()), this, SLOT(onReset()));
}

void VideoEQConfigPage::setEngines(const QVector<Engine>& engines)
{
    // Clearing reports index -1, which onEngineChangedByUI ignores; on later calls, adding the
    // first item selects index 0 and can emit engineChanged.
    mpEngine->clear();
    mEngines = engines;
    // Sorting by enum value fixes the combo order; e.g. {Xv, libswscale} lists libswscale at 0 and
    // XV at 1.
    std::sort(mEngines.begin(), mEngines.end());
    for (Engine e : qAsConst(mEngines)) {
        if (e == EngineLibswscale)
            mpEngine->addItem(QStringLiteral("libswscale"));
        else if (e == EngineGlsl)
            mpEngine->addItem(QStringLiteral("GLSL"));
        else if (e == EngineXv)
            mpEngine->addItem(QStringLiteral("XV"));
    }
}

void VideoEQConfigPage::setEngine(Engine engine)
{
    // Repeating the current engine emits nothing; an engine missing from the list gives index -1
    // and clears the selection.
    if (engine == mEngine)
        return;
    mEngine = engine;
    if (!mEngines.isEmpty())
        mpEngine->setCurrentIndex(mEngines.indexOf(engine));
    emit engineChanged();
}

VideoEQConfigPage::Engine VideoEQConfigPage::engine() const
{
    return mEngine;
}

qreal VideoEQConfigPage::brightness() const
{
    // Slider value 50 reads as 0.5.
    return qreal(mpBSlider->value()) / 100.0;
}

qreal VideoEQConfigPage::contrast() const
{
    return qreal(mpCSlider->value()) / 100.0;
}

qreal VideoEQConfigPage::hue() const
{
    return qreal(mpHSlider->value()) / 100.0;
}

qreal VideoEQConfigPage::saturation() const
{
    return qreal(mpSSlider->value()) / 100.0;
}

void VideoEQConfigPage::onGlobalSet(bool)
{
}

void VideoEQConfigPage::onReset()
{
    // Each setValue that moves a slider also emits that slider's change signal.
    mpBSlider->setValue(0);
    mpCSlider->setValue(0);
    mpHSlider->setValue(0);
    mpSSlider->setValue(0);
}

void VideoEQConfigPage::onEngineChangedByUI()
{
    const int index = mpEngine->currentIndex();
    if (index < 0 || index >= mEngines.size())
        return;
    mEngine = mEngines.at(index);
    emit engineChanged();
}
