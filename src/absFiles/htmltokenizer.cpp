/*
 * Splits a string of HTML into start tags, end tags and runs of text, one token per call to
 * next(). It reads forward from m_pos over the string kept at construction. Comments, doctypes,
 * processing instructions and end tags without a name are read past without a token. Character
 * references in text and attribute values are decoded through readReference and appendCharacter.
 * After a start tag whose contents are skipped, readTag sets m_rawTextEnd, and the next call jumps
 * to that element's end tag. A text that ends inside a tag or a quoted value ends the stream, and
 * a default Token marks the end.
 */
#include "htmltokenizer.h"

#include <algorithm>
#include <cstring>

namespace {

// Elements whose contents are never text of the page; they are read past up to their end tag.
const char* const kSkippedContents[] = {"script", "style", "title", "textarea", "xmp",
                                        "iframe", "noembed", "noframes", "noscript"};

struct Reference {
    const char* name;
    char32_t character;
};

// The references that texts written by hand or by editors use; sorted by name.
const Reference kReferences[] = {
    {"AElig", 0xC6},    {"Aacute", 0xC1},  {"Agrave", 0xC0},  {"Alpha", 0x391},   {"Beta", 0x392},
    {"Delta", 0x394},   {"Eacute", 0xC9},  {"Egrave", 0xC8},  {"Gamma", 0x393},   {"Omega", 0x3A9},
    {"Ouml", 0xD6},     {"Pi", 0x3A0},     {"Prime", 0x2033}, {"Sigma", 0x3A3},   {"Uuml", 0xDC},
    {"aacute", 0xE1},   {"acute", 0xB4},   {"agrave", 0xE0},  {"alpha", 0x3B1},   {"amp", 0x26},
    {"apos", 0x27},     {"asymp", 0x2248}, {"auml", 0xE4},    {"beta", 0x3B2},    {"brvbar", 0xA6},
    {"bull", 0x2022},   {"ccedil", 0xE7},  {"cent", 0xA2},    {"copy", 0xA9},     {"darr", 0x2193},
    {"deg", 0xB0},      {"delta", 0x3B4},  {"divide", 0xF7},  {"eacute", 0xE9},   {"egrave", 0xE8},
    {"emsp", 0x2003},   {"ensp", 0x2002},  {"epsilon", 0x3B5}, {"euro", 0x20AC},  {"frac12", 0xBD},
    {"frac14", 0xBC},   {"frac34", 0xBE},  {"gamma", 0x3B3},  {"ge", 0x2265},     {"gt", 0x3E},
    {"harr", 0x2194},   {"hellip", 0x2026}, {"iexcl", 0xA1},  {"infin", 0x221E},  {"iquest", 0xBF},
    {"lambda", 0x3BB},  {"laquo", 0xAB},   {"larr", 0x2190},  {"ldquo", 0x201C},  {"le", 0x2264},
    {"lrm", 0x200E},    {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},      {"mdash", 0x2014},
    {"micro", 0xB5},    {"middot", 0xB7},  {"minus", 0x2212}, {"mu", 0x3BC},      {"nbsp", 0xA0},
    {"ndash", 0x2013},  {"ne", 0x2260},    {"not", 0xAC},     {"ntilde", 0xF1},   {"omega", 0x3C9},
    {"ordm", 0xBA},     {"ouml", 0xF6},    {"para", 0xB6},    {"permil", 0x2030}, {"phi", 0x3C6},
    {"pi", 0x3C0},      {"plusmn", 0xB1},  {"pound", 0xA3},   {"prime", 0x2032},  {"quot", 0x22},
    {"radic", 0x221A},  {"raquo", 0xBB},   {"rarr", 0x2192},  {"rdquo", 0x201D},  {"reg", 0xAE},
    {"rlm", 0x200F},    {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"sect", 0xA7},
    {"shy", 0xAD},      {"sigma", 0x3C3},  {"sum", 0x2211},   {"sup1", 0xB9},     {"sup2", 0xB2},
    {"sup3", 0xB3},     {"szlig", 0xDF},   {"theta", 0x3B8},  {"thinsp", 0x2009}, {"times", 0xD7},
    {"trade", 0x2122},  {"uarr", 0x2191},  {"uuml", 0xFC},    {"yen", 0xA5},      {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
           || c == QLatin1Char('\f');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

void appendCharacter(QString* out, char32_t c)
{
    // What no text may hold becomes the replacement character, as a browser does.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    // Code points from 0x10000 up take two UTF-16 units, a high surrogate and then a low one.
    if (c >= 0x10000) {
        out->append(QChar::highSurrogate(c));
        out->append(QChar::lowSurrogate(c));
    } else {
        out->append(QChar(ushort(c)));
    }
}

int digitValue(QChar c, bool hex)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (hex && u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (hex && u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The reference at text[at] ('&'): its length and character, or 0 when it is none.
int readReference(QStringView text, int at, char32_t* character)
{
    int i = at + 1;
    // A numeric reference is decimal after "&#" or hex after "&#x", and its ';' is optional. The
    // value stops growing at 0x110000, so "&#99999999999;" cannot overflow and becomes U+FFFD.
    // "&#;" has no digits and returns 0, which leaves the '&' as text.
    if (i < text.size() && text.at(i) == QLatin1Char('#')) {
        ++i;
        const bool hex = i < text.size() && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'));
        if (hex)
            ++i;
        const int digitsAt = i;
        quint64 value = 0;
        for (; i < text.size(); ++i) {
            const int digit = digitValue(text.at(i), hex);
            if (digit < 0)
                break;
            value = std::min<quint64>(value * (hex ? 16 : 10) + digit, 0x110000);
        }
        if (i == digitsAt)
            return 0;
        if (i < text.size() && text.at(i) == QLatin1Char(';'))
            ++i;
        *character = char32_t(value);
        return i - at;
    }
    const int nameAt = i;
    // At most ten letters or digits are read as the name; "&ampx;" reads "ampx", finds no entry
    // and stays as text.
    while (i < text.size() && i - nameAt < 10 && isAsciiAlnum(text.at(i)))
        ++i;
    if (i == nameAt)
        return 0;
    const QByteArray name = text.mid(nameAt, i - nameAt).toLatin1();
    const auto found = std::lower_bound(std::begin(kReferences), std::end(kReferences), name,
                                        [](const Reference& r, const QByteArray& n) { return std::strcmp(r.name, n.constData()) < 0; });
    // lower_bound gives the first entry not below the name, so equality must still be checked.
    if (found == std::end(kReferences) || name != found->name)
        return 0;
    const bool closed = i < text.size() && text.at(i) == QLatin1Char(';');
    // Without its semicolon only the oldest few are read, as browsers do.
    if (!closed && name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "nbsp")
        return 0;
    *character = found->character;
    // The length covers the '&', the name and a closing ';' when there is one: "&lt;" is 4 and
    // "&lt" is 3.
    return i - at + (closed ? 1 : 0);
}

} // namespace

HtmlTokenizer::HtmlTokenizer(const QString& html)
    : m_html(html)
{
}

QString HtmlTokenizer::decodeReferences(QStringView text)
{
    QString out;
    // A reference never decodes to more units than it is written with, so the output never
    // outgrows the input.
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        char32_t character = 0;
        // A '&' that starts no reference is copied as it is.
        const int length = text.at(i) == QLatin1Char('&') ? readReference(text, i, &character) : 0;
        if (length > 0) {
            appendCharacter(&out, character);
            i += length;
        } else {
            // NUL stands for nothing a page shows.
            if (!text.at(i).isNull())
                out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

void HtmlTokenizer::skipPast(QStringView terminator)
{
    // An unterminated comment or construct runs to the end of the text.
    const int at = QStringView(m_html).indexOf(terminator, m_pos);
    m_pos = at < 0 ? m_html.size() : at + terminator.size();
}

HtmlTokenizer::Token HtmlTokenizer::next()
{
    const QStringView html(m_html);
    while (m_pos < html.size()) {
        if (!m_rawTextEnd.isEmpty()) {
            // Contents skipped up to the end tag, which is then read as one.
            int at = m_pos;
            // Stops at the first '<' where the saved end tag begins, in any case, without
            // consuming it, so the next pass reads that tag through readTag(true). After a script
            // start tag, "a<b</SCRIPT>" is skipped up to "</SCRIPT>". With no such tag, the rest
            // of the text is dropped.
            for (;; ++at) {
                at = html.indexOf(QLatin1Char('<'), at);
                if (at < 0 || html.mid(at, m_rawTextEnd.size()).compare(m_rawTextEnd, Qt::CaseInsensitive) == 0)
                    break;
            }
            m_pos = at < 0 ? html.size() : at;
            m_rawTextEnd.clear();
            continue;
        }
        const QChar c = html.at(m_pos);
        const QChar after = m_pos + 1 < html.size() ? html.at(m_pos + 1) : QChar();
        if (c == QLatin1Char('<') && isAsciiLetter(after))
            return readTag(false);
        if (c == QLatin1Char('<') && after == QLatin1Char('/')) {
            if (m_pos + 2 < html.size() && isAsciiLetter(html.at(m_pos + 2)))
                return readTag(true);
            skipPast(u">"); // "</>" and "</ ...>" are nothing
            continue;
        }
        if (c == QLatin1Char('<') && after == QLatin1Char('!')) {
            // Passing the four characters first means "<!-->" is not closed by its own dashes.
            if (html.mid(m_pos, 4) == QLatin1String("<!--")) {
                m_pos += 4;
                skipPast(u"-->");
            } else {
                skipPast(u">"); // a doctype, a CDATA section
            }
            continue;
        }
        if (c == QLatin1Char('<') && after == QLatin1Char('?')) {
            skipPast(u">");
            continue;
        }
        // Text up to the next character that may start a tag.
        int end = html.indexOf(QLatin1Char('<'), m_pos + 1);
        if (end < 0)
            end = html.size();
        Token text;
        text.kind = Kind::Text;
        text.text = decodeReferences(html.mid(m_pos, end - m_pos));
        m_pos = end;
        // Text that decodes to nothing, such as NULs only, gives no token and the loop goes on.
        if (!text.text.isEmpty())
            return text;
    }
    return Token();
}

HtmlTokenizer::Token HtmlTokenizer::readTag(bool end)
{
    const QStringView html(m_html);
    const int size = html.size();
    // The name runs to white space, '/' or '>' and is lowercased: "<P Class=x>" gives the name "p"
    // and the attribute class with value "x".
    int i = m_pos + (end ? 2 : 1);
    const int nameAt = i;
    while (i < size && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('/') && html.at(i) != QLatin1Char('>'))
        ++i;
    Token tag;
    tag.kind = end ? Kind::EndTag : Kind::StartTag;
    tag.text = html.mid(nameAt, i - nameAt).toString().toLower();
    // Attributes, up to the tag's '>' outside quotes.
    while (i < size) {
        // Slashes between attributes are passed over like spaces, so "<br/>" has no attribute.
        while (i < size && (isSpace(html.at(i)) || html.at(i) == QLatin1Char('/')))
            ++i;
        if (i >= size || html.at(i) == QLatin1Char('>'))
            break;
        const int attrAt = i;
        ++i; // a name may start with '='
        while (i < size && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('/') && html.at(i) != QLatin1Char('>')
               && html.at(i) != QLatin1Char('='))
            ++i;
        Attribute attribute;
        attribute.name = html.mid(attrAt, i - attrAt).toString().toLower();
        int j = i;
        while (j < size && isSpace(html.at(j)))
            ++j;
        // Spaces are allowed around '='; an attribute without '=' keeps an empty value.
        if (j < size && html.at(j) == QLatin1Char('=')) {
            i = j + 1;
            while (i < size && isSpace(html.at(i)))
                ++i;
            int valueAt = i;
            int valueEnd = i;
            if (i < size && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                // A quoted value runs to the same quote character, so it may hold '>' and the
                // other quote.
                const int close = html.indexOf(html.at(i), i + 1);
                if (close < 0) {
                    // The text ends inside the value: the tag is dropped.
                    m_pos = size;
                    return Token();
                }
                valueAt = i + 1;
                valueEnd = close;
                i = close + 1;
            } else {
                // An unquoted value ends only at white space or '>', so "<a href=x/>" gives the
                // value "x/".
                while (i < size && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('>'))
                    ++i;
                valueEnd = i;
            }
            attribute.value = decodeReferences(html.mid(valueAt, valueEnd - valueAt));
        }
        // A repeated name keeps its first value. End tags keep no attributes, and attributes past
        // MaxAttributes are read past and left out.
        const bool known = std::any_of(tag.attributes.cbegin(), tag.attributes.cend(),
                                       [&attribute](const Attribute& a) { return a.name == attribute.name; });
        if (!end && !known && tag.attributes.size() < MaxAttributes)
            tag.attributes.append(attribute);
    }
    if (i >= size) {
        // The text ends inside the tag: it is dropped.
        m_pos = size;
        return Token();
    }
    m_pos = i + 1;
    if (!end) {
        // A matching start tag sets m_rawTextEnd even when it ends in "/>", so the next call skips
        // to its end tag.
        for (const char* skipped : kSkippedContents) {
            if (tag.text == QLatin1String(skipped))
                m_rawTextEnd = QStringLiteral("</") + tag.text;
        }
    }
    return tag;
}
