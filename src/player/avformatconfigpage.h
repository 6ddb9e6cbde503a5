#pragma once
// Settings page "AVFormat": the demuxer options (probe size, analyse duration, direct I/O
// and free key=value pairs) and whether they are used.

#include "configpagebase.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

class AVFormatConfigPage : public ConfigPageBase
{
    Q_OBJECT
public:
    explicit AVFormatConfigPage(QWidget* parent = nullptr);
    QString pageTitle() const override;
    void commitUi() override;

public slots:
    void applyToUi() override;

private:
    QCheckBox* m_on;
    QCheckBox* m_direct;
    QSpinBox* m_probeSize;
    QSpinBox* m_analyzeDuration;
    QLineEdit* m_extra;
};
