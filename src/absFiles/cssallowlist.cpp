/*
 * Rebuilds a style attribute declaration by declaration. Comments are cut out, the text is split
 * at semicolons, and each piece is split at its first colon. declarations() passes each name and
 * value to the reader for that property, if the caller's group bits allow it. The readers parse
 * the value with readLength, keyword, colour or fontFamilies and write it back within the header's
 * ranges. A reader returns an empty string to drop its value, and filtered counts and leaves out
 * what comes back empty.
 */
#include "cssallowlist.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace {

using Declaration = QPair<QString, QString>;
using Declarations = QVector<Declaration>;

// A longer value is none of those read here; more declarations in one style are no page's.
constexpr int MaxValueChars = 200;
// Declarations after the 32nd in one attribute are dropped, whatever they hold.
constexpr int MaxDeclarations = 32;

const char* const kBoxSides[] = {"top", "right", "bottom", "left"};

QString number(double n)
{
    return QString::number(n, 'g', 5);
}

// The low bound is applied first, then the high one; every call here passes low <= high, so the
// result lies in [low, high].
double clamped(double n, double low, double high)
{
    return std::min(std::max(n, low), high);
}

// "12", "-1.5", ".5" with a unit of up to three letters or "%"; no exponent, no expression.
bool readLength(QStringView value, double* n, QString* unit)
{
    // At most 12 integer digits and 6 decimals, with no exponent, so "1e3", "calc(1px)" and "12
    // px" fail. Matching ignores case and the unit is lowered below, so "12PX" reads as 12 with
    // "px".
    static const QRegularExpression length(
        QStringLiteral("^([+-]?(?:[0-9]{1,12}(?:\\.[0-9]{0,6})?|\\.[0-9]{1,6}))([a-z]{0,3}|%)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = length.match(value.toString());
    if (!match.hasMatch())
        return false;
    *n = match.captured(1).toDouble();
    *unit = match.captured(2).toLower();
    return true;
}

// A length in pixels (or a bare 0) within [low, high], as "Npx"; empty when it is none.
QString pixels(QStringView value, double low, double high)
{
    double n = 0;
    QString unit;
    // A bare 0 is the only unitless length taken: "0" gives "0px", while "5" or "1em" is dropped;
    // pixels("100px", 0, 64) gives "64px".
    if (!readLength(value, &n, &unit) || !(unit == QLatin1String("px") || (unit.isEmpty() && n == 0)))
        return QString();
    return number(clamped(n, low, high)) + QLatin1String("px");
}

QString fontSize(QStringView value)
{
    // Named sizes come back in the allowed spelling. Otherwise only px and pt are read, each with
    // its own range, so "100px" gives "48px" and "2em" is dropped.
    const QString named = CssAllowList::keyword(value, {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"});
    if (!named.isEmpty())
        return named;
    double n = 0;
    QString unit;
    if (!readLength(value, &n, &unit))
        return QString();
    if (unit == QLatin1String("px"))
        return number(clamped(n, CssAllowList::MinFontPx, CssAllowList::MaxFontPx)) + unit;
    if (unit == QLatin1String("pt"))
        return number(clamped(n, CssAllowList::MinFontPt, CssAllowList::MaxFontPt)) + unit;
    return QString();
}

QString lineHeight(QStringView value)
{
    double n = 0;
    QString unit;
    if (!readLength(value, &n, &unit))
        return QString();
    // A unitless line height is a multiple of the font's height: "1.5" becomes "150%", and "0.2"
    // becomes 20, which is raised to the 50% floor.
    if (unit.isEmpty())
        n *= 100; // a factor of the font's height
    if (unit.isEmpty() || unit == QLatin1String("%"))
        return number(clamped(n, CssAllowList::MinLineHeightPercent, CssAllowList::MaxLineHeightPercent))
               + QLatin1Char('%');
    if (unit == QLatin1String("px"))
        return number(clamped(n, 0, CssAllowList::MaxLineHeightPx)) + unit;
    return QString();
}

QString fontWeight(QStringView value)
{
    // Weights 100 to 900 in steps of a hundred are kept as written; "950" falls through to the
    // keywords and is dropped.
    static const QRegularExpression hundreds(QStringLiteral("^[1-9]00$"));
    if (hundreds.match(value.toString()).hasMatch())
        return value.toString();
    return CssAllowList::keyword(value, {"normal", "bold", "bolder", "lighter"});
}

QString decoration(QStringView value)
{
    // One to four words, each a decoration keyword, are joined again with single spaces:
    // "Underline  LINE-THROUGH" gives "underline line-through". One unknown word drops the whole
    // value.
    const QStringList lines = value.toString().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.size() > 4)
        return QString();
    for (const QString& line : lines) {
        if (CssAllowList::keyword(line, {"none", "underline", "overline", "line-through"}).isEmpty())
            return QString();
    }
    return lines.join(QLatin1Char(' '));
}

// margin or padding: one to four lengths, each side a declaration of its own.
Declarations box(const char* property, QStringView value, double high)
{
    const QStringList parts = value.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 4)
        return {};
    // Row n-1 maps n parts onto top, right, bottom and left. For "4px 8px", row {0,1,0,1} gives
    // 4px for top and bottom and 8px for right and left.
    static const int side[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    Declarations out;
    for (int i = 0; i < 4; ++i) {
        const QString v = pixels(parts.at(side[parts.size() - 1][i]), 0, high);
        // One part that is no pixel length drops all four sides, not only its own.
        if (v.isEmpty())
            return {};
        out.append({QLatin1String(property) + QLatin1Char('-') + QLatin1String(kBoxSides[i]), v});
    }
    return out;
}

// The declarations one source declaration stands for under groups; empty when dropped.
Declarations declarations(const QString& name, QStringView value, unsigned groups)
{
    const auto one = [&name](const QString& v) { return v.isEmpty() ? Declarations() : Declarations{{name, v}}; };
    if (groups & CssAllowList::Character) {
        if (name == QLatin1String("color") || name == QLatin1String("background-color"))
            return one(CssAllowList::colour(value));
        // The shorthand is kept only when its whole value is one colour, and it is written as
        // background-color; "url(x) red" is dropped.
        if (name == QLatin1String("background")) {
            const QString c = CssAllowList::colour(value);
            return c.isEmpty() ? Declarations() : Declarations{{QStringLiteral("background-color"), c}};
        }
        if (name == QLatin1String("font-weight"))
            return one(fontWeight(value));
        if (name == QLatin1String("font-style"))
            return one(CssAllowList::keyword(value, {"normal", "italic", "oblique"}));
        if (name == QLatin1String("font-size"))
            return one(fontSize(value));
        if (name == QLatin1String("font-family"))
            return one(CssAllowList::fontFamilies(value));
        if (name == QLatin1String("text-decoration"))
            return one(decoration(value));
        if (name == QLatin1String("vertical-align"))
            return one(CssAllowList::keyword(value, {"baseline", "sub", "super", "middle", "top", "bottom"}));
    }
    if (groups & CssAllowList::Block) {
        if (name == QLatin1String("text-align"))
            return one(CssAllowList::keyword(value, {"left", "right", "center", "justify"}));
        if (name == QLatin1String("text-indent"))
            return one(pixels(value, 0, CssAllowList::MaxIndentPx));
        if (name == QLatin1String("line-height"))
            return one(lineHeight(value));
        if (name == QLatin1String("white-space"))
            return one(CssAllowList::keyword(value, {"normal", "pre", "nowrap", "pre-wrap"}));
        if (name == QLatin1String("margin"))
            return box("margin", value, CssAllowList::MaxMarginPx);
        for (const char* side : kBoxSides) {
            if (name == QLatin1String("margin-") + QLatin1String(side))
                return one(pixels(value, 0, CssAllowList::MaxMarginPx));
        }
    }
    if (groups & CssAllowList::Cell) {
        if (name == QLatin1String("padding"))
            return box("padding", value, CssAllowList::MaxPaddingPx);
        for (const char* side : kBoxSides) {
            if (name == QLatin1String("padding-") + QLatin1String(side))
                return one(pixels(value, 0, CssAllowList::MaxPaddingPx));
        }
    }
    // A name that no group set in groups allows comes back empty, and filtered counts it as
    // dropped.
    if ((groups & CssAllowList::List) && name == QLatin1String("list-style-type"))
        return one(CssAllowList::keyword(value, {"disc", "circle", "square", "decimal", "lower-alpha", "upper-alpha",
                                   "lower-roman", "upper-roman", "none"}));
    return {};
}

QString withoutComments(QStringView style)
{
    QString out;
    for (int i = 0; i < style.size();) {
        const int open = style.indexOf(QLatin1String("/*"), i);
        if (open < 0) {
            out.append(style.mid(i));
            break;
        }
        out.append(style.mid(i, open - i));
        const int close = style.indexOf(QLatin1String("*/"), open + 2);
        i = close < 0 ? style.size() : close + 2;
    }
    return out;
}

} // namespace

QString CssAllowList::filtered(QStringView style, unsigned groups, int* dropped)
{
    Declarations kept;
    int left = 0;
    int seen = 0;
    // Comments go first, so a ';' or ':' inside one cannot split a declaration.
    for (const QString& source : withoutComments(style).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = source.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            // A piece without a colon counts as dropped unless it is only white space, so
            // "color:red; ;" drops nothing.
            left += !source.trimmed().isEmpty();
            continue;
        }
        QString value = source.mid(colon + 1).trimmed();
        if (value.endsWith(QLatin1String("!important"), Qt::CaseInsensitive))
            value = value.left(value.size() - 10).trimmed();
        // The counter rises before the checks, so the 33rd declaration on is dropped even when
        // valid. A backslash, which starts a CSS escape, drops the value. The name is everything
        // before the first colon, lowercased.
        const Declarations out = ++seen > MaxDeclarations || value.size() > MaxValueChars
                                         || value.contains(QLatin1Char('\\'))
                                     ? Declarations()
                                     : declarations(source.left(colon).trimmed().toLower(), value, groups);
        // One source declaration counts once, even when margin expands into four.
        left += out.isEmpty();
        for (const Declaration& d : out) {
            // A later declaration of the same name replaces the value but keeps the first one's
            // place: "color:red;font-size:12px;color:blue" gives "color:#0000ff;font-size:12px".
            // Expanded sides are names of their own, so "margin:4px;margin-left:8px" ends with
            // margin-left at 8px.
            const auto same = std::find_if(kept.begin(), kept.end(), [&d](const Declaration& k) { return k.first == d.first; });
            if (same == kept.end())
                kept.append(d);
            else
                same->second = d.second;
        }
    }
    // dropped is added to, not set, so one counter can sum over several calls.
    if (dropped)
        *dropped += left;
    QStringList written;
    for (const Declaration& d : kept)
        written.append(d.first + QLatin1Char(':') + d.second);
    return written.join(QLatin1Char(';'));
}

QString CssAllowList::colour(QStringView value)
{
    const QString v = value.trimmed().toString().toLower();
    if (v.size() > 40)
        return QString();
    static const QRegularExpression hex(QStringLiteral("^#(?:[0-9a-f]{3}|[0-9a-f]{6})$"));
    // Only three- and six-digit hex is read, and QColor writes both as six digits: "#F00" is
    // lowered and gives "#ff0000". Four- and eight-digit forms fail every pattern below.
    if (hex.match(v).hasMatch())
        return QColor(v).name();
    static const QRegularExpression rgb(QStringLiteral(
        "^rgba?\\(\\s*([0-9]{1,3}%?)\\s*,\\s*([0-9]{1,3}%?)\\s*,\\s*([0-9]{1,3}%?)\\s*(?:,\\s*([0-9]{0,3}(?:\\.[0-9]{1,4})?)\\s*)?\\)$"));
    const QRegularExpressionMatch m = rgb.match(v);
    if (m.hasMatch()) {
        int channel[3];
        for (int i = 0; i < 3; ++i) {
            const QString c = m.captured(i + 1);
            // Percent channels scale by 2.55 and round, so "100%" gives 255. Plain channels clamp
            // to 0..255, so rgb(300,0,0) gives "#ff0000".
            channel[i] = c.endsWith(QLatin1Char('%')) ? qRound(clamped(c.chopped(1).toDouble(), 0, 100) * 2.55)
                                                      : int(clamped(c.toInt(), 0, 255));
        }
        // A missing alpha is 1, and alpha at 1 gives plain "#rrggbb". rgba(255,0,0,.5) gives
        // "rgba(255,0,0,0.5)".
        const double alpha = m.captured(4).isEmpty() ? 1.0 : clamped(m.captured(4).toDouble(), 0, 1);
        if (alpha >= 1.0)
            return QColor(channel[0], channel[1], channel[2]).name();
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(channel[0]).arg(channel[1]).arg(channel[2]).arg(number(alpha));
    }
    static const QRegularExpression name(QStringLiteral("^[a-z]{3,24}$"));
    // A name must be 3 to 24 letters and known to QColor. A named colour with zero alpha is
    // written as "transparent", any other as "#rrggbb".
    if (!name.match(v).hasMatch() || !QColor::isValidColor(v))
        return QString();
    const QColor named(v);
    return named.alpha() == 0 ? QStringLiteral("transparent") : named.name();
}

QString CssAllowList::fontFamilies(QStringView value)
{
    static const QRegularExpression plain(QStringLiteral("^[\\p{L}\\p{N} _-]{1,%1}$").arg(MaxFamilyChars),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QStringList kept;
    for (QString family : value.toString().split(QLatin1Char(','))) {
        family = family.trimmed();
        // Matching outer quotes are stripped before the check, so a double-quoted Times New Roman
        // followed by serif gives 'Times New Roman','serif'.
        if (family.size() >= 2 && (family.startsWith(QLatin1Char('"')) || family.startsWith(QLatin1Char('\'')))
            && family.endsWith(family.at(0)))
            family = family.mid(1, family.size() - 2).trimmed();
        // A name that is not plain, or any name after four are kept, is skipped while the others
        // stay.
        if (kept.size() < MaxFamilies && plain.match(family).hasMatch())
            kept.append(QLatin1Char('\'') + family + QLatin1Char('\''));
    }
    return kept.join(QLatin1Char(','));
}

QString CssAllowList::keyword(QStringView value, std::initializer_list<const char*> allowed, Qt::CaseSensitivity cs)
{
    const QStringView v = value.trimmed();
    for (const char* k : allowed) {
        if (v.compare(QLatin1String(k), cs) == 0)
            return QLatin1String(k);
    }
    return QString();
}

int CssAllowList::clampedInt(QStringView value, int low, int high, int fallback)
{
    int i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    if (i < value.size() && value.at(i) == QLatin1Char('+'))
        ++i;
    const int digitsAt = i;
    qint64 n = 0;
    for (; i < value.size() && value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9'); ++i)
        n = std::min<qint64>(n * 10 + (value.at(i).unicode() - '0'), qint64(high) + 1);
    // No digit after the spaces and the optional '+' gives fallback, as "-3" and "px" both do.
    if (i == digitsAt)
        return fallback;
    return int(clamped(n, low, high));
}
