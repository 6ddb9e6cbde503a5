/*
 * Walks a reply's text one code point at a time, counting the combining marks since the last other
 * character and stopping at the character cap. It builds a shortened copy but returns the original
 * whenever nothing was dropped. Tooltips get text that looks like markup escaped.
 */
#include "replytext.h"

#include <QTextDocument>

QString ReplyText::shown(const QString& text)
{
    if (text.size() <= MaxMarks) // too short to break either bound
        return text;
    QString kept;
    kept.reserve(qMin(int(text.size()), MaxChars + 1));
    bool dropped = false;
    int marks = 0;
    const int size = text.size();
    for (int i = 0; i < size;) {
        // A lone surrogate counts as one unit of its own. A valid pair is kept or cut whole: with
        // 1999 units kept, a pair does not fit (1999 + 2 > 2000), so the text ends there.
        const bool pair = i + 1 < size && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
        const int units = pair ? 2 : 1;
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (QChar::isMark(code)) {
            if (++marks > MaxMarks) {
                dropped = true;
                i += units;
                continue;
            }
        } else {
            marks = 0;
        }
        if (kept.size() + units > MaxChars) {
            dropped = true;
            break;
        }
        kept.append(text.constData() + i, units);
        i += units;
    }
    if (!dropped)
        return text;
    kept.append(QChar(0x2026));
    return kept;
}

QString ReplyText::toolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}
