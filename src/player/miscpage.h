/*
 * MiscPage reads in applyToUi and writes back in commitUi, both working on Config::instance()
 * through these editors.
 */
#pragma once
// Settings page "Misc": preview, forced frame rate, buffering, time-out, OpenGL and log level.

#include "configpagebase.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class MiscPage : public ConfigPageBase
{
    Q_OBJECT
public:
    explicit MiscPage(QWidget* parent = nullptr);
    QString pageTitle() const override;
    void commitUi() override;

public slots:
    void applyToUi() override;

private:
    QCheckBox* m_preview_on;
    QSpinBox* m_preview_w;
    QSpinBox* m_preview_h;
    QSpinBox* m_notify_interval;
    QDoubleSpinBox* m_fps;
    QSpinBox* m_buffer_value;
    QDoubleSpinBox* m_timeout;
    QCheckBox* m_timeout_abort;
    // Holds Config::OpenGLType values as item data.
    QComboBox* m_opengl;
    QComboBox* m_angle_platform;
    QCheckBox* m_egl;
    QComboBox* m_log;
};
