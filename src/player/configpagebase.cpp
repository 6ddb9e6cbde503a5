/*
 * Holds the auto-apply switch; apply commits the page, while cancel and reset both reload it from
 * the settings.
 */
#include "configpagebase.h"

ConfigPageBase::ConfigPageBase(QWidget* parent)
    : QWidget(parent)
{
}

void ConfigPageBase::setAutoApply(bool value)
{
    m_autoApply = value;
}

bool ConfigPageBase::autoApply() const
{
    return m_autoApply;
}

void ConfigPageBase::apply()
{
    commitUi();
}

void ConfigPageBase::cancel()
{
    applyToUi();
}

void ConfigPageBase::reset()
{
    applyToUi();
}
