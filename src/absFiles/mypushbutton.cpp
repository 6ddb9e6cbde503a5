/*
 * Gives each myPushButton the same flat look: every constructor hands its arguments to QPushButton
 * and then calls makeFlat, which any other QPushButton can also be passed to.
 */
#include "mypushbutton.h"

myPushButton::myPushButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
    makeFlat(this);
}

myPushButton::myPushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    makeFlat(this);
}

myPushButton::myPushButton(QWidget* parent)
    : QPushButton(parent)
{
    makeFlat(this);
}

myPushButton::~myPushButton() = default;

QString myPushButton::transparentStyle()
{
    return QStringLiteral("QPushButton{background-color:transparent;border-image: url();border-top:0px solid;}");
}

void myPushButton::makeFlat(QPushButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    // setStyleSheet replaces the button's whole sheet, so a style set before makeFlat is lost and
    // one set after it wins.
    button->setStyleSheet(transparentStyle());
}
