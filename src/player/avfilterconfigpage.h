#pragma once
// Settings page "AVFilter": the libavfilter graphs for video and audio and whether each is
// used; the filter lists only show the description of the chosen filter.

#include "configpagebase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTextEdit;

class AVFilterConfigPage : public ConfigPageBase
{
    Q_OBJECT
public:
    explicit AVFilterConfigPage(QWidget* parent = nullptr);
    QString pageTitle() const override;
    void commitUi() override;

public slots:
    void applyToUi() override;

private slots:
    void audioFilterChanged(const QString& name);
    void videoFilterChanged(const QString& name);

private:
    struct Group {
        QString type;
        QCheckBox* enable;
        QComboBox* name;
        QLabel* description;
        QTextEdit* options;
    };
    Group m_ui[2]; // video, audio
};
