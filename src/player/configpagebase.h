#pragma once
// Base of the player's settings pages: a title, the two transfers between the page and
// the settings object, and the switch that passes a change on the page to the settings at
// once (on by default; the settings dialog turns it off).

#include <QWidget>

class ConfigPageBase : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigPageBase(QWidget* parent = nullptr);

    virtual QString pageTitle() const = 0;
    // Writes the page's values into the settings.
    virtual void commitUi() = 0;

    void setAutoApply(bool value);
    bool autoApply() const;

public slots:
    // Shows the settings' values in the page.
    virtual void applyToUi() = 0;
    void apply();
    void cancel();
    void reset();

private:
    bool m_autoApply = true;
};
