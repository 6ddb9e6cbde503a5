#pragma once
// Rich text from a platform reply, shown so that it loads nothing and costs no more to lay
// out than its length. The text is rebuilt from an allow-list first (RichTextAllowList), so
// that no style sheet, picture or other resource is named and every size, spacing and span it
// keeps is one a real page uses; every document that reads it is a SealedTextDocument, which
// answers every resource request with nothing. The layout is then bounded as a whole: a text
// whose tables, blocks or laid-out height go past what the bounds below allow (a construct
// that grows faster than its text) is shown as plain text, with a log line.
//
//   BoundedRichText::show(textEdit, ReplyText::shown(abstract));

#include <QString>

class QTextEdit;

class BoundedRichText
{
public:
    // Blocks of the rebuilt text, table places included: a 2,000-character text of short
    // paragraphs or list items holds some hundreds.
    static constexpr int MaxBlocks = 3000;
    // Laid-out height in pixels at the editor's width: some thousand lines of text.
    static constexpr int MaxHeight = 40000;

    // Sets text on edit as QTextEdit::setText would (rich text when it looks like it), rich
    // text rebuilt and within the bounds, otherwise the text it holds as plain text. The
    // editor is given a SealedTextDocument when it has another one.
    static void show(QTextEdit* edit, const QString& text);
};
