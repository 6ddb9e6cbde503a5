#pragma once
// Rich text from a platform reply, rebuilt from the little that a page of text needs before
// anything lays it out: paragraphs and line breaks, bold, italic, underline and strike,
// headings, lists, quotes, preformatted text, spans, font colours and tables, each with a
// fixed set of attributes and style properties whose values are written anew within the
// range a real page uses (CssAllowList). Every other element, attribute and property is
// dropped and its text kept; style elements, scripts and comments are dropped whole. Nothing
// it writes names a picture, a style sheet, a link or any other resource.
//
// The structure is bounded too: elements nested deeper than a page's are dropped (their text
// kept), and so are tables deeper than MaxTableDepth and cells past MaxColumns. What the
// tables of a text would cost to lay out (the places of their grids, each counted twice for
// every table it sits in, as Qt lays a nested table out twice over) is counted while the text
// is read; a text over MaxTableCost is given back as plain text only.
//
//   const RichTextAllowList::Result r = RichTextAllowList::rebuild(abstract);
//   r.overBound.isEmpty() ? edit->setHtml(r.html) : edit->setPlainText(r.plainText);

#include <QString>

class RichTextAllowList
{
public:
    // Elements open inside each other.
    static constexpr int MaxDepth = 24;
    // Lists and quotes inside each other: each indents by 40 pixels or more.
    static constexpr int MaxIndentDepth = 6;
    // Tables inside tables, counting the outermost: what a page of a few tables needs.
    static constexpr int MaxTableDepth = 4;
    // Columns of one table, and columns or rows that one cell may span.
    static constexpr int MaxColumns = 32;
    static constexpr int MaxSpan = 32;
    // Grid places of all the tables, a nested table's counted twice for every table around it.
    static constexpr int MaxTableCost = 1000;

    struct Result {
        QString html;      // the rebuilt markup; empty when over a bound
        QString plainText; // the text it holds, a line for each block
        QString overBound; // what went over its bound; empty when nothing did
        int dropped = 0;   // elements, attributes, values and style declarations left out
    };

    // Reads markup in time in proportion to its length.
    static Result rebuild(const QString& markup);
};
