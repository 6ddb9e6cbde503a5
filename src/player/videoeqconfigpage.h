/*
 * Declares the picture page; it owns its widgets and keeps mEngine and mEngines in step with the
 * engine combo box.
 */
#pragma once
// The picture page: the adjustment engine and four sliders (brightness, contrast, hue,
// saturation) from -100 to 100, read by the player as -1.0 to 1.0.

#include <QVector>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class Slider;

class VideoEQConfigPage : public QWidget
{
    Q_OBJECT
public:
    // The explicit values set the sort order that setEngines uses for the combo box.
    enum Engine { EngineLibswscale = 0, EngineGlsl = 1, EngineXv = 2 };

    explicit VideoEQConfigPage(QWidget* parent = nullptr);

    void setEngines(const QVector<Engine>& engines);
    void setEngine(Engine engine);
    Engine engine() const;

    qreal brightness() const;
    qreal contrast() const;
    qreal hue() const;
    qreal saturation() const;

signals:
    void engineChanged();
    void brightnessChanged(int);
    void contrastChanged(int);
    void hueChanegd(int);
    void saturationChanged(int);

private slots:
    void onGlobalSet(bool);
    void onReset();
    void onEngineChangedByUI();

private:
    QCheckBox* mpGlobal;
    QComboBox* mpEngine;
    Slider* mpBSlider;
    Slider* mpCSlider;
    Slider* mpSSlider;
    Slider* mpHSlider;
    QPushButton* mpResetButton;
    // Starts as libswscale, the one engine the constructor offers.
    Engine mEngine = EngineLibswscale;
    // Sorted; entry i is the engine shown at combo index i.
    QVector<Engine> mEngines;
};
