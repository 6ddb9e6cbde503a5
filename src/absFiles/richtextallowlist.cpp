/*
 * rebuild runs the tokenizer over the markup and passes each text, start and end token to a
 * Builder in order. The Builder keeps a stack of the allowed elements still open and a Grid for
 * each open table. It writes two outputs side by side: new markup, made only from kRules elements
 * with attributes filtered through kAttributes, attributeValue and CssAllowList, and plain text
 * with white space collapsed. Each table, row and cell that is added rechecks the summed table
 * cost, and finish closes what is open and hands over the markup only if no bound was passed.
 */
#include "richtextallowlist.h"

#include "cssallowlist.h"
#include "htmltokenizer.h"

#include <QVector>

namespace {

// What an element is to the structure.
enum class Role { Inline, Break, Paragraph, Quote, List, Item, Table, Section, Row, Cell };

// Bits of the attributes an element may keep; Rule::attributes ORs them, and a written attribute
// survives only if its bit is set there.
enum Attribute : unsigned {
    Align = 1u << 0,
    VAlign = 1u << 1,
    Color = 1u << 2,
    Size = 1u << 3,
    Face = 1u << 4,
    BgColor = 1u << 5,
    Border = 1u << 6,
    CellSpacing = 1u << 7,
    CellPadding = 1u << 8,
    Width = 1u << 9,
    Spans = 1u << 10, // colspan and rowspan, placed on the table's grid
    Type = 1u << 11,
};

// Names to bits; colspan and rowspan share Spans, so one bit allows both, and neither is copied
// from here: placeCell writes them from the place it gives the cell.
const struct {
    const char* name;
    Attribute attribute;
} kAttributes[] = {
    {"align", Align},         {"valign", VAlign},           {"color", Color},   {"size", Size},
    {"face", Face},           {"bgcolor", BgColor},         {"border", Border}, {"cellspacing", CellSpacing},
    {"cellpadding", CellPadding}, {"width", Width},          {"colspan", Spans}, {"rowspan", Spans},
    {"type", Type},
};

// One allowed element: styles picks the CssAllowList groups its style attribute may keep, and 0
// sends that attribute to the lookup where it is dropped; attributes picks the kAttributes bits it
// may keep.
struct Rule {
    const char* name;
    Role role;
    unsigned styles; // CssAllowList groups of its style attribute
    unsigned attributes;
};

constexpr unsigned kBlockStyles = CssAllowList::Character | CssAllowList::Block;
constexpr unsigned kInline = CssAllowList::Character;

// Every element the rebuilt markup can hold; a tag named nowhere here is dropped and its text
// kept. Names are lower case, as the tokenizer gives tag names.
const Rule kRules[] = {
    {"b", Role::Inline, kInline, 0},
    {"strong", Role::Inline, kInline, 0},
    {"i", Role::Inline, kInline, 0},
    {"em", Role::Inline, kInline, 0},
    {"u", Role::Inline, kInline, 0},
    {"s", Role::Inline, kInline, 0},
    {"strike", Role::Inline, kInline, 0},
    {"del", Role::Inline, kInline, 0},
    {"span", Role::Inline, kInline, 0},
    {"font", Role::Inline, kInline, Color | Size | Face},
    {"br", Role::Break, 0, 0},
    {"p", Role::Paragraph, kBlockStyles, Align},
    {"div", Role::Paragraph, kBlockStyles, Align},
    {"h1", Role::Paragraph, kBlockStyles, Align},
    {"h2", Role::Paragraph, kBlockStyles, Align},
    {"h3", Role::Paragraph, kBlockStyles, Align},
    {"h4", Role::Paragraph, kBlockStyles, Align},
    {"h5", Role::Paragraph, kBlockStyles, Align},
    {"h6", Role::Paragraph, kBlockStyles, Align},
    {"pre", Role::Paragraph, kBlockStyles, 0},
    {"blockquote", Role::Quote, kBlockStyles, 0},
    {"ul", Role::List, kBlockStyles | CssAllowList::List, Type},
    {"ol", Role::List, kBlockStyles | CssAllowList::List, Type},
    {"li", Role::Item, kBlockStyles | CssAllowList::List, 0},
    {"table", Role::Table, kBlockStyles, Border | CellSpacing | CellPadding | Width | Align | BgColor},
    {"thead", Role::Section, 0, 0},
    {"tbody", Role::Section, 0, 0},
    {"tr", Role::Row, kInline, BgColor},
    {"td", Role::Cell, kBlockStyles | CssAllowList::Cell, Spans | Width | Align | VAlign | BgColor},
    {"th", Role::Cell, kBlockStyles | CssAllowList::Cell, Spans | Width | Align | VAlign | BgColor},
};

const Rule* ruleOf(const QString& name)
{
    for (const Rule& rule : kRules) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

// Roles that put their text on a line of its own in the plain text; tables and rows count, so each
// row starts a line, while cells are split by a space instead.
bool isBlock(Role role)
{
    return role != Role::Inline && role != Role::Cell && role != Role::Section;
}

// The tokenizer has already decoded references, so a text "&lt;b&gt;" arrives as "<b>" and must be
// escaped again or it would become a tag. Quotes are left alone, since this text only goes between
// tags.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// An attribute's value as written anew, or empty when it is dropped.
QString attributeValue(Attribute attribute, const QString& element, const QString& value)
{
    switch (attribute) {
    case Align:
        return CssAllowList::keyword(value, {"left", "right", "center", "justify"}, Qt::CaseInsensitive);
    case VAlign:
        return CssAllowList::keyword(value, {"top", "middle", "bottom"}, Qt::CaseInsensitive);
    case Color:
    case BgColor:
        return CssAllowList::colour(value);
    // "+2" keeps its sign and its digits are bounded to 1..4, giving "+2"; a bare number is
    // bounded to 1..7. A negative n can only be the -1 fallback, as both ranges start at 1, and
    // drops the attribute.
    case Size: {
        // 1 to 7, or a step from the text's size
        const QString v = value.trimmed();
        const bool step = v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-'));
        const int n = CssAllowList::clampedInt(step ? QStringView(v).mid(1) : QStringView(v), 1, step ? 4 : 7, -1);
        return n < 0 ? QString() : (step ? v.left(1) : QString()) + QString::number(n);
    }
    // Unlike the other numbers, border falls back to 1 rather than -1, so an unreadable border is
    // written as "1" and is never dropped.
    case Border:
        return QString::number(CssAllowList::clampedInt(value, 0, 8, 1));
    case CellSpacing:
    case CellPadding: {
        const int n = CssAllowList::clampedInt(value, 0, 16, -1);
        return n < 0 ? QString() : QString::number(n);
    }
    case Width: {
        // A trailing % keeps the width a percentage bounded by 100; otherwise it is read as pixels
        // up to 1600.
        const bool percent = value.trimmed().endsWith(QLatin1Char('%'));
        const int n = CssAllowList::clampedInt(value, 1, percent ? 100 : 1600, -1);
        return n < 0 ? QString() : QString::number(n) + (percent ? QStringLiteral("%") : QString());
    }
    case Type:
        // List types of ul ignore case; those of ol do not, since "a" and "A", or "i" and "I",
        // number differently.
        return element == QLatin1String("ul") ? CssAllowList::keyword(value, {"disc", "circle", "square"}, Qt::CaseInsensitive)
                                              : CssAllowList::keyword(value, {"1", "a", "A", "i", "I"}, Qt::CaseSensitive);
    // Face and Spans are handled in Builder::attributes before this is reached.
    case Face:
    case Spans:
        break;
    }
    return QString();
}

// Empty when the tag has no such attribute; placeCell then takes the span from its fallback of 1.
QString attributeOf(const HtmlTokenizer::Token& tag, const char* name)
{
    for (const HtmlTokenizer::Attribute& a : tag.attributes) {
        if (a.name == QLatin1String(name))
            return a.value;
    }
    return QString();
}

// The grid of one table as Qt builds it: a row's cells go to the first columns that no cell
// of the rows above spans into.
struct Grid {
    // 1, 2, 4 or 8 by how many tables enclose this one.
    int weight = 1; // how many times its places are laid out
    int rows = 0;
    int columns = 0;
    // A cell in row 1 with rowspan 3 sets its columns to 3, so rows 2 and 3 skip them; columns
    // past the vector's end are free.
    QVector<int> coveredTo; // per column, the last row a cell covers
    QString fostered;       // text found between its cells, written after it as browsers show it
    // A 3-row, 4-column table inside one other table has weight 2 and costs 24.
    int cost() const { return rows * columns * weight; }
    // With coveredTo {2, 0}, row 1 and from 0: column 0 is covered through row 2 so it is passed,
    // column 1 ended at row 0, so 1 is returned.
    int firstFree(int row, int from) const
    {
        int c = from;
        while (c < coveredTo.size() && coveredTo.at(c) >= row)
            ++c;
        return c;
    }
};

// m_open and m_grids move together: a Grid is appended when a table element is pushed and taken
// off when it is popped.
class Builder
{
public:
    explicit Builder(RichTextAllowList::Result* result)
        : m_result(result)
    {
    }

    void start(const HtmlTokenizer::Token& tag);
    void end(const QString& name);
    void text(const QString& text);
    void finish();

private:
    struct Open {
        const Rule* rule;
        int column = 0; // Row: the next column to look at
    };

    // With nothing open the top counts as Inline, so text outside every element goes straight into
    // the markup.
    Role top() const { return m_open.isEmpty() ? Role::Inline : m_open.last().rule->role; }
    // Index of the innermost open element of this role, searching from the top down to just above
    // index `above`, or -1; passing a table's index limits the search to what is open inside that
    // table.
    int innermost(Role role, int above = -1) const;
    int openCount(Role role) const;
    void drop() { ++m_result->dropped; }
    void push(const Rule* rule, const QString& attributes);
    void pop();
    void popTo(int size);
    bool startRow(const Rule* rule, const QString& attributes);
    bool placeCell(const HtmlTokenizer::Token& tag, QString* spans);
    QString attributes(const Rule* rule, const HtmlTokenizer::Token& tag);
    void lineBreak();
    void noteCost();

    RichTextAllowList::Result* m_result;
    QString m_html;
    QVector<Open> m_open;
    QVector<Grid> m_grids;
    int m_ignoredTables = 0; // tables dropped and still open: their rows and cells are dropped too
    // Cost of tables already closed, whose Grids are gone, so noteCost still counts them.
    int m_closedCost = 0;
    bool m_spaceOwed = false; // plain text: white space to write before the next text
};

int Builder::innermost(Role role, int above) const
{
    for (int i = m_open.size() - 1; i > above; --i) {
        if (m_open.at(i).rule->role == role)
            return i;
    }
    return -1;
}

int Builder::openCount(Role role) const
{
    int n = 0;
    for (const Open& o : m_open)
        n += o.rule->role == role;
    return n;
}

// Adds a newline only after text that doesn't already end in one, so blocks in a row give a single
// line break and the plain text never starts with one; a pending space is cleared since the
// newline separates.
void Builder::lineBreak()
{
    m_spaceOwed = false;
    if (!m_result->plainText.isEmpty() && !m_result->plainText.endsWith(QLatin1Char('\n')))
        m_result->plainText += QLatin1Char('\n');
}

// Attributes arrive filtered, each with its leading space. A cell opened after text on the same
// line owes a space, so cells "a" and "b" of one row give "a b".
void Builder::push(const Rule* rule, const QString& attributes)
{
    m_html += QLatin1Char('<') + QLatin1String(rule->name) + attributes + QLatin1Char('>');
    m_open.append(Open{rule});
    if (isBlock(rule->role))
        lineBreak();
    else if (rule->role == Role::Cell)
        m_spaceOwed = !m_result->plainText.isEmpty() && !m_result->plainText.endsWith(QLatin1Char('\n'));
}

// The grid's cost is read before the grid is taken off; fostered text goes after the table's end
// tag, where browsers show it.
void Builder::pop()
{
    const Open open = m_open.takeLast();
    m_html += QLatin1String("</") + QLatin1String(open.rule->name) + QLatin1Char('>');
    if (open.rule->role == Role::Table) {
        m_closedCost += m_grids.last().cost();
        m_html += m_grids.takeLast().fostered;
    }
    if (isBlock(open.rule->role))
        lineBreak();
}

// Closes innermost first, so end tags are written in the right nesting.
void Builder::popTo(int size)
{
    while (m_open.size() > size)
        pop();
}

// Sums every table, open or closed, after each change; only the first reason is kept, reading goes
// on, and finish withholds the markup.
void Builder::noteCost()
{
    int cost = m_closedCost;
    for (const Grid& g : m_grids)
        cost += g.cost();
    if (cost > RichTextAllowList::MaxTableCost && m_result->overBound.isEmpty())
        m_result->overBound = QStringLiteral("table cells");
}

// A row of the innermost table, whose element (or a section of it) is on top.
bool Builder::startRow(const Rule* rule, const QString& attributes)
{
    if (m_open.size() >= RichTextAllowList::MaxDepth)
        return false;
    // Counted before the push, so placeCell finds this row at index rows - 1.
    ++m_grids.last().rows;
    push(rule, attributes);
    noteCost();
    return true;
}

// The cell's place on the grid of the row on top: its spans, clamped so that the table
// keeps to MaxColumns; false when the row has no column left.
bool Builder::placeCell(const HtmlTokenizer::Token& tag, QString* spans)
{
    // Needs the row on top of m_open and its table's Grid last in m_grids, as start ensures with
    // popTo or startRow.
    Grid& grid = m_grids.last();
    Open& row = m_open.last();
    const int r = grid.rows - 1;
    const int column = grid.firstFree(r, row.column);
    if (column >= RichTextAllowList::MaxColumns)
        return false;
    // At column 30 a colspan of 5 becomes min(5, 32 - 30) = 2, so the table never passes
    // MaxColumns.
    const int colspan = std::min(CssAllowList::clampedInt(attributeOf(tag, "colspan"), 1, RichTextAllowList::MaxSpan, 1),
                                 RichTextAllowList::MaxColumns - column);
    // Rowspan only marks coveredTo; rows are counted as they arrive, so a large rowspan adds no
    // cost by itself.
    const int rowspan = CssAllowList::clampedInt(attributeOf(tag, "rowspan"), 1, RichTextAllowList::MaxSpan, 1);
    if (grid.coveredTo.size() < column + colspan)
        grid.coveredTo.resize(column + colspan);
    for (int c = column; c < column + colspan; ++c)
        grid.coveredTo[c] = r + rowspan - 1;
    grid.columns = std::max(grid.columns, column + colspan);
    // The next cell of this row looks from here, past any columns spanned into from rows above.
    row.column = column + colspan;
    // Spans are written from the place given, not copied from the tag, and only when above 1.
    if (colspan > 1)
        *spans += QStringLiteral(" colspan=\"%1\"").arg(colspan);
    if (rowspan > 1)
        *spans += QStringLiteral(" rowspan=\"%1\"").arg(rowspan);
    noteCost();
    return true;
}

// Each kept attribute becomes ` name="value"`, followed by one style attribute made from the style
// and any face; each attribute left out adds to dropped.
QString Builder::attributes(const Rule* rule, const HtmlTokenizer::Token& tag)
{
    QString out;
    QString style;
    for (const HtmlTokenizer::Attribute& a : tag.attributes) {
        // On elements with no style groups, style falls through to the lookup below, finds no
        // entry and is dropped.
        if (a.name == QLatin1String("style") && rule->styles) {
            style = CssAllowList::filtered(a.value, rule->styles, &m_result->dropped);
            continue;
        }
        const auto known = std::find_if(std::begin(kAttributes), std::end(kAttributes),
                                        [&a](const auto& k) { return a.name == QLatin1String(k.name); });
        if (known == std::end(kAttributes) || !(rule->attributes & known->attribute)) {
            ++m_result->dropped;
            continue;
        }
        if (known->attribute == Spans)
            continue;
        // face becomes a font-family declaration placed before the style attribute's own, joined
        // by a semicolon.
        if (known->attribute == Face) {
            const QString families = CssAllowList::fontFamilies(a.value);
            if (!families.isEmpty())
                style.prepend(QStringLiteral("font-family:") + families + (style.isEmpty() ? "" : ";"));
            continue;
        }
        const QString value = attributeValue(known->attribute, tag.text, a.value);
        if (value.isEmpty())
            ++m_result->dropped;
        else
            out += QLatin1Char(' ') + a.name + QStringLiteral("=\"") + value + QLatin1Char('"');
    }
    if (!style.isEmpty())
        out += QStringLiteral(" style=\"") + style + QLatin1Char('"');
    return out;
}

// Checks run in order: unknown, break, ignored or misplaced table, misplaced table part, depth;
// then it closes what the element ends and writes it. A drop leaves out only the tag, so the
// element's text still arrives.
void Builder::start(const HtmlTokenizer::Token& tag)
{
    const Rule* rule = ruleOf(tag.text);
    if (!rule) {
        drop();
        return;
    }
    const Role role = rule->role;
    // Never pushed: a break has no end tag to wait for.
    if (role == Role::Break) {
        m_html += QLatin1String("<br>");
        lineBreak();
        return;
    }
    const bool tablePart = role == Role::Section || role == Role::Row || role == Role::Cell;
    const int table = innermost(Role::Table);
    // A table is ignored when an ignored one is open, when MaxTableDepth tables are, or when the
    // innermost table has no cell open; it is counted so that end can match its end tag.
    if (role == Role::Table && (m_ignoredTables > 0 || openCount(Role::Table) >= RichTextAllowList::MaxTableDepth
                                || (table >= 0 && innermost(Role::Cell, table) < 0))) {
        // Deeper than allowed, or between a table's cells where no text goes.
        ++m_ignoredTables;
        drop();
        return;
    }
    if (tablePart && (m_ignoredTables > 0 || table < 0)) {
        drop();
        return;
    }
    if (m_open.size() >= RichTextAllowList::MaxDepth
        || ((role == Role::List || role == Role::Quote)
            && openCount(Role::List) + openCount(Role::Quote) >= RichTextAllowList::MaxIndentDepth)) {
        drop();
        return;
    }
    // Qt's own rule: a paragraph or a list item directly in another one ends it.
    if ((role == Role::Paragraph || role == Role::Item) && !m_open.isEmpty() && m_open.last().rule == rule)
        pop();
    const QString written = attributes(rule, tag);
    switch (role) {
    case Role::Table:
        m_grids.append(Grid());
        // The new table is not pushed yet, so the outermost gets weight 1, one inside a table 2,
        // and at most 8 at MaxTableDepth.
        m_grids.last().weight = 1 << openCount(Role::Table);
        push(rule, written);
        noteCost();
        return;
    case Role::Section:
        // A section closes everything open inside its table, such as a row or cell left open.
        popTo(table + 1);
        push(rule, written);
        return;
    case Role::Row: {
        const int section = innermost(Role::Section, table);
        popTo((section >= 0 ? section : table) + 1);
        if (!startRow(rule, written))
            drop();
        return;
    }
    case Role::Cell: {
        // Within a row, a new cell closes the open cell and anything in it; with no row, a tr is
        // made for the cell, as browsers do.
        const int row = innermost(Role::Row, table);
        if (row >= 0) {
            QString spans;
            popTo(row + 1);
            if (!placeCell(tag, &spans)) {
                drop();
                return;
            }
            push(rule, spans + written);
            return;
        }
        const int section = innermost(Role::Section, table);
        popTo((section >= 0 ? section : table) + 1);
        static const Rule* const tr = ruleOf(QStringLiteral("tr"));
        QString spans;
        if (!startRow(tr, QString()) || !placeCell(tag, &spans)) {
            drop();
            return;
        }
        push(rule, spans + written);
        return;
    }
    default:
        push(rule, written);
        return;
    }
}

void Builder::end(const QString& name)
{
    const Rule* rule = ruleOf(name);
    if (!rule || rule->role == Role::Break)
        return;
    const Role role = rule->role;
    // Inside an ignored table each end tag of a table part is swallowed, so its </td> cannot close
    // a cell of the kept table around it; only </table> lowers the count.
    if (m_ignoredTables > 0 && (role == Role::Table || role == Role::Section || role == Role::Row || role == Role::Cell)) {
        m_ignoredTables -= role == Role::Table;
        return;
    }
    // Only what is open inside the innermost table is ended, unless the table itself is.
    for (int i = m_open.size() - 1; i >= 0; --i) {
        if (m_open.at(i).rule == rule) {
            popTo(i);
            return;
        }
        if (m_open.at(i).rule->role == Role::Table)
            return;
    }
}

void Builder::text(const QString& text)
{
    const Role at = top();
    const bool betweenCells = at == Role::Table || at == Role::Section || at == Role::Row;
    // White space alone between cells is dropped; other text there goes to the table's fostered
    // string, written after it, while the plain text takes it where it was read.
    if (betweenCells && text.trimmed().isEmpty())
        return;
    (betweenCells ? m_grids.last().fostered : m_html) += escaped(text);
    // Plain text: white space as a page shows it, kept as it is inside preformatted text.
    static const Rule* const pre = ruleOf(QStringLiteral("pre"));
    // Scans the whole stack, so text nested anywhere inside a pre counts as preformatted.
    const bool preformatted = std::any_of(m_open.cbegin(), m_open.cend(), [](const Open& o) { return o.rule == pre; });
    QString& plain = m_result->plainText;
    if (preformatted) {
        plain += text;
        return;
    }
    // Each run of white space becomes at most one space, written only before a character on a line
    // that already has text: after "x", "  a \n b" adds " a b". A no-break space counts as a
    // character.
    for (const QChar c : text) {
        if (c.isSpace() && c != QChar::Nbsp) {
            m_spaceOwed = true;
            continue;
        }
        if (m_spaceOwed && !plain.isEmpty() && !plain.endsWith(QLatin1Char('\n')))
            plain += QLatin1Char(' ');
        m_spaceOwed = false;
        plain += c;
    }
}

// Closing every open element keeps the markup balanced; the last block's trailing newlines are
// then cut.
void Builder::finish()
{
    popTo(0);
    while (m_result->plainText.endsWith(QLatin1Char('\n')))
        m_result->plainText.chop(1);
    // Over a bound, html stays empty and only the plain text is given.
    if (m_result->overBound.isEmpty())
        m_result->html = m_html;
}

} // namespace

RichTextAllowList::Result RichTextAllowList::rebuild(const QString& markup)
{
    Result result;
    Builder builder(&result);
    HtmlTokenizer tokens(markup);
    for (HtmlTokenizer::Token t = tokens.next(); t.kind != HtmlTokenizer::Kind::End; t = tokens.next()) {
        if (t.kind == HtmlTokenizer::Kind::Text)
            builder.text(t.text);
        else if (t.kind == HtmlTokenizer::Kind::StartTag)
            builder.start(t);
        else
            builder.end(t.text);
    }
    builder.finish();
    return result;
}
