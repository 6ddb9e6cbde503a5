#pragma once
// Reads markup from a platform reply as a browser would, never refusing it: tags, their
// attributes and the text between them, with character references decoded. It keeps no tree
// and looks at every character a bounded number of times, so that any text costs time in
// proportion to its length; comments, doctypes and the contents of scripts, style elements
// and the like are skipped, and a tag that the text ends inside of is dropped.
//
//   HtmlTokenizer tokens(html);
//   for (auto t = tokens.next(); t.kind != HtmlTokenizer::Kind::End; t = tokens.next()) ...

#include <QString>
#include <QVector>

class HtmlTokenizer
{
public:
    enum class Kind { End, Text, StartTag, EndTag };
    struct Attribute {
        QString name; // lower case
        QString value; // references decoded
    };
    struct Token {
        Kind kind = Kind::End;
        QString text; // Text: its characters; a tag: its name in lower case
        QVector<Attribute> attributes; // StartTag only, the first of each name
    };

    // Attributes kept of one tag; the rest are read past.
    static constexpr int MaxAttributes = 16;

    explicit HtmlTokenizer(const QString& html);
    Token next();

    // text with every character reference it holds (&amp; &#x4e2d; ...) replaced by its
    // character; a reference that names nothing known stays as it is written.
    static QString decodeReferences(QStringView text);

private:
    Token readTag(bool end);
    void skipPast(QStringView terminator);

    const QString m_html;
    int m_pos = 0;
    QString m_rawTextEnd; // "</script" and such while inside an element whose contents are skipped
};
