#pragma once
// Texts a platform may send that cost the most to lay out, and what a page must show of
// them: at most ReplyText::MaxChars characters, and "…" where something was left out.

#include "protocol/replytext.h"

#include <QString>

namespace longtexts {

// One letter carrying `marks` combining accents.
inline QString stackedMarks(int marks)
{
    return QLatin1Char('a') + QString(marks, QChar(0x0301));
}

// A mebibyte of one letter, with no place to break a line.
inline QString megabyte()
{
    return QString(1 << 20, QLatin1Char('x'));
}

// Empty when shown is a bounded, marked cut; else what is wrong with it.
inline QString cutProblem(const QString& shown)
{
    if (shown.size() > ReplyText::MaxChars + 1)
        return QStringLiteral("%1 characters shown").arg(shown.size());
    if (!shown.endsWith(QChar(0x2026)))
        return QStringLiteral("the cut is not marked: ...%1").arg(shown.right(8));
    return QString();
}

} // namespace longtexts
