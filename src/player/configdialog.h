#pragma once
// The player's settings dialog: six pages on tabs down the left side (Misc, Capture,
// Decoder, AVFormat, AVFilter, Shader). Ok and Apply write every page into the settings
// and save them, Cancel puts the stored values back, Reset restores the defaults.
// One dialog for the whole process (showInstance).

#include <QDialog>
#include <QList>

class ConfigPageBase;
class QAbstractButton;
class QDialogButtonBox;
class QTabWidget;

class ConfigDialog : public QDialog
{
    Q_OBJECT
public:
    static void showInstance();
    explicit ConfigDialog(QWidget* parent = nullptr);

    QList<ConfigPageBase*> pages() const { return m_pages; }

private slots:
    void onButtonClicked(QAbstractButton* btn);
    void onApply();
    void onCancel();
    void onReset();

private:
    QTabWidget* m_content;
    QDialogButtonBox* m_buttonBox;
    QList<ConfigPageBase*> m_pages;
};
