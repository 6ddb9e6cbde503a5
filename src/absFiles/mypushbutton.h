#pragma once
// Flat push button with the pointing-hand cursor and a transparent style; owners usually
// replace the style sheet with their own afterwards.

#include <QPushButton>

class myPushButton : public QPushButton
{
public:
    myPushButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit myPushButton(const QString& text, QWidget* parent = nullptr);
    explicit myPushButton(QWidget* parent = nullptr);
    ~myPushButton() override;

    // The style shared by the kit's flat buttons.
    static QString transparentStyle();
    // Pointing-hand cursor, flat, transparent style.
    static void makeFlat(QPushButton* button);
};
