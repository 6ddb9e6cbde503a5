#pragma once
// A line edit of the top bar's folder, kept in the build; nothing constructs it.

#include <QLineEdit>

class myLineedit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};
