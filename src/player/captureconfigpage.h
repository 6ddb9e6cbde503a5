#pragma once
// Settings page "Capture": the folder, the image format and the quality of video snapshots.

#include "configpagebase.h"

class QComboBox;
class QLineEdit;
class Slider;

class CaptureConfigPage : public ConfigPageBase
{
    Q_OBJECT
public:
    explicit CaptureConfigPage(QWidget* parent = nullptr);
    QString pageTitle() const override;
    void commitUi() override;

public slots:
    void applyToUi() override;

private slots:
    // A change in a control reaches the settings at once only while auto-apply is on.
    void changeDirByUi(const QString& dir);
    void changeFormatByUi(const QString& format);
    void changeQualityByUi(int quality);
    void selectSaveDir();
    void browseCaptureDir();

private:
    QLineEdit* mpDir;
    QComboBox* mpFormat;
    Slider* mpQuality;
};
