// Rich text rebuilt from the allow-list: the elements, attributes and style properties kept,
// their values written anew within their ranges, everything else dropped with its text kept,
// markup that is broken or cut read as a browser reads it, and the bounds of nesting, spans
// and table cells.

#include "absFiles/richtextallowlist.h"
#include "testsupport.h"

#include <QtTest>

// Data-driven checks of RichTextAllowList::rebuild: each row pairs input markup with the exact
// HTML expected, and the plain-text rows check the text kept beside it.
class tst_RichTextAllowList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rebuild_data();
    void rebuild();
    void plainText_data();
    void plainText();
};

void tst_RichTextAllowList::initTestCase()
{
    orvanto::test::installGuard();
}

namespace {

// Joins n copies of the UTF-8 string s, so repeated("<span>", 3) gives "<span><span><span>"; the
// bound rows build deep or long markup with it.
QString repeated(const char* s, int n)
{
    return QString::fromUtf8(s).repeated(n);
}

} // namespace

// Rows are grouped by what they show. An expected html of "" marks a rebuild over a bound, which
// rebuild() checks against overBound.
void tst_RichTextAllowList::rebuild_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("html"); // empty: over a bound

    // kept
    QTest::newRow("paragraphs, breaks and inline styles")
        << "<P>a<br/>b <b>c</b><strong>d</strong><i>e</i><em>f</em><u>g</u><s>h</s><strike>i</strike><del>j</del>"
           "<span>k</span><div>l</div></p>"
        << "<p>a<br>b <b>c</b><strong>d</strong><i>e</i><em>f</em><u>g</u><s>h</s><strike>i</strike><del>j</del>"
           "<span>k</span><div>l</div></p>";
    QTest::newRow("headings, lists, a quote, preformatted text")
        << "<h1 align=CENTER>t</h1><h6>u</h6><ul type=square><li>a</ul><ol type=I><li>b</ol><blockquote>q</blockquote>"
           "<pre> p\n q</pre>"
        << "<h1 align=\"center\">t</h1><h6>u</h6><ul type=\"square\"><li>a</li></ul><ol type=\"I\"><li>b</li></ol>"
           "<blockquote>q</blockquote><pre> p\n q</pre>";
    // Colours are written as six-digit hex, so #eee gives #eeeeee and red gives #ff0000; the
    // attributes keep their order.
    QTest::newRow("a table with its attributes")
        << "<table border=2 cellpadding=3 cellspacing=1 width=80% align=center bgcolor=#eee><thead><tr><th>h</th>"
           "</tr></thead><tbody><tr bgcolor=red><td colspan=2 rowspan=2 width=120 align=right valign=top>c</td></tr>"
           "</tbody></table>"
        << "<table border=\"2\" cellpadding=\"3\" cellspacing=\"1\" width=\"80%\" align=\"center\" bgcolor=\"#eeeeee\">"
           "<thead><tr><th>h</th></tr></thead><tbody><tr bgcolor=\"#ff0000\"><td colspan=\"2\" rowspan=\"2\" "
           "width=\"120\" align=\"right\" valign=\"top\">c</td></tr></tbody></table>";
    // size=+9 is clamped to +4. The face list keeps the quoted and plain names, drops x(y), and
    // moves them into a font-family style.
    QTest::newRow("a font's colour, size and faces")
        << "<font color=green size=+9 face=\"Arial, 'Sim Sun', x(y)\">f</font>"
        << "<font color=\"#008000\" size=\"+4\" style=\"font-family:'Arial','Sim Sun'\">f</font>";

    // dropped, text kept
    QTest::newRow("elements not listed") << "<article><a href=\"x\">link</a><img src=x>pic<sup>2</sup><hr></article>"
                                         << "linkpic2";
    // Unlike unlisted elements, these lose their inner text as well, so only the trailing x
    // survives.
    QTest::newRow("scripts, style elements, titles, comments and doctypes, whole")
        << "<!DOCTYPE html><script>a<b></script><style>p{}</style><!-- <b>c</b> --><title>t</title><?x?>x" << "x";
    QTest::newRow("a style sheet link, meta data")
        << "<link rel=stylesheet href=/dev/urandom><meta charset=x><base href=\"file:///\">x" << "x";
    // A style with no value is dropped along with class, id, onclick and background.
    QTest::newRow("attributes not listed")
        << "<p onclick=\"x\" background=\"a.png\" class=c id=i style>x</p><table background=a.png></table>"
        << "<p>x</p><table></table>";
    // Any declaration with url(), expression(), @import, behavior or a backslash escape is
    // dropped; only color:red survives, as #ff0000.
    QTest::newRow("addresses, imports and expressions in a style")
        << "<span style=\"background:url(a.png);background-image:url(data:x);color:expression(x);@import 'x';"
           "behavior:url(x);content:'\\41';font-family:a\\62;color:red\">x</span>"
        << "<span style=\"color:#ff0000\">x</span>";
    // The entity-decoded value "<b>x" is no valid align, so the attribute goes and the element
    // stays.
    QTest::newRow("a value with markup in it") << "<p align=\"&lt;b&gt;x\">y</p>" << "<p>y</p>";

    // values written anew
    QTest::newRow("every length clamped")
        << "<p style=\"line-height:100000000%;margin:-5px 99999px;text-indent:999999999999px;font-size:100000px;"
           "text-indent:1e9px\">x</p>"
        << "<p style=\"line-height:300%;margin-top:0px;margin-right:64px;margin-bottom:0px;margin-left:64px;"
           "text-indent:160px;font-size:48px\">x</p>";
    // Unitless heights become percents (1.5 to 150%, .01 to 1% raised to 50%), 200px is cut to
    // 96px, and normal is dropped, leaving a bare <p>.
    QTest::newRow("line heights of every form")
        << "<p style=\"line-height:1.5\">a</p><p style=\"line-height:200px\">b</p><p style=\"line-height:.01\">c</p>"
           "<p style=\"line-height:normal\">d</p>"
        << "<p style=\"line-height:150%\">a</p><p style=\"line-height:96px\">b</p><p style=\"line-height:50%\">c</p>"
           "<p>d</p>";
    // 1pt is raised to 5pt and LARGE lowered to large. colspan=0 and colspan=x are dropped, and
    // rowspan="+99" is cut to 32.
    QTest::newRow("sizes in points, pixels and names, spans clamped")
        << "<span style=\"font-size:1pt\">a</span><span style=\"font-size:LARGE\">b</span>"
           "<table><tr><td colspan=0 rowspan=\"+99\">c</td><td colspan=x>d</td></tr></table>"
        << "<span style=\"font-size:5pt\">a</span><span style=\"font-size:large\">b</span>"
           "<table><tr><td rowspan=\"32\">c</td><td>d</td></tr></table>";
    // Block properties are dropped from a span. The td outside any table is dropped with its
    // style, and its text y is kept.
    QTest::newRow("properties of another kind of element")
        << "<span style=\"text-align:center;margin:5px;padding:2px;color:#ABC\">x</span>"
           "<td style=\"padding:50px 2px\">y</td>"
        << "<span style=\"color:#aabbcc\">x</span>y";
    // Empty declarations are skipped and !important is stripped before the last color wins.
    QTest::newRow("the last of a property wins, !important read")
        << "<b style=\"color:red;color:blue !important; ;\">x</b>" << "<b style=\"color:#0000ff\">x</b>";
    // rgba and transparent are kept as written. rgb(100%,0%,300) gives ff, 00 and 300 clamped to
    // 255, so #ff00ff; #12345 and an unknown name are dropped.
    QTest::newRow("colours")
        << "<span style=\"color:rgba(255,0,0,0.5);background-color:transparent\">a</span>"
           "<span style=\"color:rgb(100%,0%,300);background-color:#12345\">b</span><font color=\"notacolour\">c</font>"
        << "<span style=\"color:rgba(255,0,0,0.5);background-color:transparent\">a</span>"
           "<span style=\"color:#ff00ff\">b</span><font>c</font>";

    // text
    QTest::newRow("references")
        << "a &amp; b &lt;i&gt; &nbsp;&copy;&#x4e2d;&#20013;&#0;&#99999999999; &bogus; &amp &hellip"
        << QString::fromUtf8("a &amp; b &lt;i&gt; \u00a0©中中\ufffd\ufffd &amp;bogus; &amp; &amp;hellip");
    // Each < that starts no tag is escaped, while "</ 4>" vanishes whole.
    QTest::newRow("less-than signs that start no tag") << "1 < 2 <3 <> </ 4>x" << "1 &lt; 2 &lt;3 &lt;&gt; x";

    // broken or cut markup
    QTest::newRow("elements never closed") << "<b>a<i>b" << "<b>a<i>b</i></b>";
    // </b> first closes the i opened inside it; the later </i> has nothing open and is dropped.
    QTest::newRow("ends in the wrong order") << "<b><i>x</b>y</i>" << "<b><i>x</i></b>y";
    // </br> is dropped like the other stray ends; it does not become a break.
    QTest::newRow("ends of nothing open") << "</p></b>x</td></br>" << "x";
    // A new p ends the open p and a new li ends the open li, but the ul stays inside the second p.
    QTest::newRow("paragraphs and items that end one another")
        << "<p>a<p>b<ul><li>c<li>d</ul>" << "<p>a</p><p>b<ul><li>c</li><li>d</li></ul></p>";
    // td and tr outside a table are dropped with their text kept. Inside it, a bare td gets a row
    // around it, a tr ends the open row, and </table> closes everything.
    QTest::newRow("cells and rows outside a table, a table without rows")
        << "<td>a</td><tr>b<table><td>c<td>d<tr><td>e</table>"
        << "ab<table><tr><td>c</td><td>d</td></tr><tr><td>e</td></tr></table>";
    // Text sitting directly in a table or row is moved, in order, to just after the table.
    QTest::newRow("text between cells, written after the table")
        << "<table>t<tr>u<td>c</td>v</tr></table>w" << "<table><tr><td>c</td></tr></table>tuvw";
    // A tag cut off by the end of the input is dropped whole, with its attributes.
    QTest::newRow("a text cut inside a tag") << "x<p style=\"color:red" << "x";
    QTest::newRow("a text cut inside a tag's name") << "x<b" << "x";

    // bounds
    QTest::newRow("elements nested past the depth")
        << repeated("<span>", 30) + "x" << repeated("<span>", RichTextAllowList::MaxDepth) + "x"
                                               + repeated("</span>", RichTextAllowList::MaxDepth);
    // Eight nested lists keep six. The li of the two dropped lists become siblings in the sixth
    // list, each ending the one before it.
    QTest::newRow("lists and quotes nested past their depth")
        << repeated("<ul><li>", 8) << repeated("<ul><li>", 6) + repeated("</li><li>", 2) + repeated("</li></ul>", 6);
    // Six tables keep four. The end tags of the dropped tables are ignored, so both x land in the
    // innermost kept cell.
    QTest::newRow("tables nested past their depth")
        << repeated("<table><tr><td>", 6) + "x</td></tr></table>x"
        << repeated("<table><tr><td>", 4) + "xx" + repeated("</td></tr></table>", 4);
    // A row holds 32 columns: the second cell is cut to 2, and the third finds no room, so it is
    // dropped and its c goes after the table.
    QTest::newRow("spans clamped to the table's columns")
        << "<table><tr><td colspan=30>a<td colspan=30>b<td>c</table>"
        << "<table><tr><td colspan=\"30\">a</td><td colspan=\"2\">b</td></tr></table>c";
    // rowspan=99 is cut to 32. The next row is fully covered, so its cell is dropped, leaving
    // <tr></tr>, and b goes after the table.
    QTest::newRow("a row that spans cover") << "<table><tr><td rowspan=99 colspan=32>a</tr><tr><td>b</table>"
                                            << "<table><tr><td colspan=\"32\" rowspan=\"32\">a</td></tr><tr></tr></table>b";
    // Forty full-width tables give 1280 cells, more than the bound allows, so html is empty.
    QTest::newRow("tables of more cells than the bound")
        << repeated("<table><tr><td colspan=32>x</td></tr></table>", 40) << "";
    const QString nested = repeated("<table><tr><td colspan=32>", 4) + repeated("</table>", 4);
    // Two copies of the nesting stay within the bound and three exceed it; only the weighting of
    // nested cells separates these rows from the flat one above.
    QTest::newRow("nested tables, each counted twice for each table around it") << nested.repeated(3) << "";
    QTest::newRow("nested tables within the bound") << nested.repeated(2) << repeated(
        "<table><tr><td colspan=\"32\"><table><tr><td colspan=\"32\"><table><tr><td colspan=\"32\"><table><tr>"
        "<td colspan=\"32\"></td></tr></table></td></tr></table></td></tr></table></td></tr></table>", 2);
}

void tst_RichTextAllowList::rebuild()
{
    QFETCH(QString, markup);
    QFETCH(QString, html);
    const RichTextAllowList::Result r = RichTextAllowList::rebuild(markup);
    QCOMPARE(r.html, html);
    // The result is over its bound exactly when the row expects no html.
    QCOMPARE(r.overBound.isEmpty(), !html.isEmpty());
}

void tst_RichTextAllowList::plainText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("plain");
    // Runs of white space fold to one space, as "  a\n  b" gives "a b", and each block or break
    // starts a line.
    QTest::newRow("blocks on lines of their own, white space as a page shows it")
        << "<h1>t</h1>  a\n  b<br>c<p>d</p><ul><li>e<li>f</ul>" << "t\na b\nc\nd\ne\nf";
    // Cells are joined by a space and rows by a line break.
    QTest::newRow("a table's rows on lines, its cells apart")
        << "<table><tr><td>a<td>b</tr><tr><td>c</table>" << "a b\nc";
    QTest::newRow("preformatted text as it is") << "<pre>a\n  b</pre>c" << "a\n  b\nc";
    // Even over the bound, plainText keeps every table's x on its own line; chopped(1) drops the
    // final line break.
    QTest::newRow("the text of a rebuild over its bound")
        << repeated("<table><tr><td colspan=32>x</td></tr></table>", 40) << QStringLiteral("x\n").repeated(40).chopped(1);
}

void tst_RichTextAllowList::plainText()
{
    QFETCH(QString, markup);
    QFETCH(QString, plain);
    QCOMPARE(RichTextAllowList::rebuild(markup).plainText, plain);
}

ORVANTO_TEST_MAIN(tst_RichTextAllowList)
#include "tst_richtextallowlist.moc"
