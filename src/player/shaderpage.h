#pragma once
// Settings page "Shader": the user fragment shader (header, texel sample function and RGB
// post-processing) and whether it is used.

#include "configpagebase.h"

class QCheckBox;
class QTextEdit;

class ShaderPage : public ConfigPageBase
{
public:
    explicit ShaderPage(QWidget* parent = nullptr);
    QString pageTitle() const override;
    void commitUi() override;
    void applyToUi() override;

private:
    QCheckBox* m_enable;
    QCheckBox* m_fbo;
    QTextEdit* m_header;
    QTextEdit* m_sample;
    QTextEdit* m_pp;
};
