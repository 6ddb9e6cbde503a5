#pragma once
// Rich text from a platform reply, bounded in what its layout costs before a widget lays it
// out. Most of the markup a text may carry costs time in proportion to its length, but a table
// costs about twice as much for every table it sits in (Qt lays each nested table out twice
// over), and a cell that spans a vast number of columns or rows makes that many cells already
// while the markup is read: 20 nested tables in 300 bytes would hold the window for most of a
// minute. A text that holds either is shown as plain text, with a log line.
//
//   BoundedRichText::show(textEdit, ReplyText::shown(abstract));

#include <QString>

class QTextEdit;

class BoundedRichText
{
public:
    // Tables inside tables, counting the outermost: what a page of a few tables needs.
    static constexpr int MaxTableDepth = 4;
    // Columns or rows that one cell may span.
    static constexpr int MaxSpan = 64;

    // Sets text on edit as QTextEdit::setText would (rich text when it looks like it) when its
    // layout is bounded; otherwise sets the text that the markup holds as plain text.
    static void show(QTextEdit* edit, const QString& text);
};
