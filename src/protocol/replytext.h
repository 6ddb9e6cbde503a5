#pragma once
// Text from a platform reply made fit for a widget. Laying out a title costs time that grows
// with its length and, much faster, with the number of combining marks stacked on one
// character; a name of a megabyte or of tens of thousands of marks would hold the window for
// seconds. What the pages show of a reply's text passes through shown() first.

#include <QString>

class ReplyText
{
public:
    // Characters (UTF-16 units) kept of a longer text.
    static constexpr int MaxChars = 2000;
    // Combining marks kept on one character; real scripts stack a few, the stream-safe
    // text format allows 30.
    static constexpr int MaxMarks = 30;

    // The text with every run of combining marks after MaxMarks dropped and cut after
    // MaxChars characters, never inside a surrogate pair; a text that lost anything ends
    // with "…". A text within both bounds comes back unchanged.
    static QString shown(const QString& text);
    // A tooltip reads its text as markup when it looks like markup (Qt::mightBeRichText): such
    // a text is given escaped, so that it shows as it stands and loads nothing.
    static QString toolTip(const QString& text);
};
