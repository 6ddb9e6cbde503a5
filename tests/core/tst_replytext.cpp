// What the pages show of a reply's text: short texts as they are, long ones cut at a
// character boundary, runs of combining marks bounded, and a mark where anything went.

#include "protocol/replytext.h"
#include "testsupport.h"

#include <QTextDocument>
#include <QtTest>

namespace {
// A combining acute accent: placed after a letter, runs of it make the combining-mark runs that
// ReplyText::MaxMarks bounds.
const QChar kAcute(0x0301);
const QString kEllipsis(QChar(0x2026));
// U+1D165, a combining mark outside the basic plane (a surrogate pair).
const QString kAstralMark = QString::fromUcs4(U"\U0001D165");
// A letter outside the basic plane, two UTF-16 units, so a cut just before it must drop both
// halves or keep both.
const QString kAstralLetter = QString::fromUcs4(U"\U00020000");
} // namespace

class tst_ReplyText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void shown_data();
    void shown();
    void toolTip_data();
    void toolTip();
};

void tst_ReplyText::shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The rows take the bounds from ReplyText itself, so they still hold if MaxChars or MaxMarks
    // change.
    const int max = ReplyText::MaxChars;
    const int marks = ReplyText::MaxMarks;

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("a name") << QStringLiteral("王老师") << QStringLiteral("王老师");
    QTest::newRow("markup stays text") << QStringLiteral("<img src=\"/dev/zero\">") << QStringLiteral("<img src=\"/dev/zero\">");
    QTest::newRow("exactly the bound") << QString(max, 'x') << QString(max, 'x');
    // A cut keeps exactly max units and appends the ellipsis, so the result is max + 1 units long.
    QTest::newRow("one over the bound") << QString(max + 1, 'x') << QString(max, 'x') + kEllipsis;
    QTest::newRow("a megabyte") << QString(1 << 20, 'x') << QString(max, 'x') + kEllipsis;
    // max - 1 letters plus a pair is max + 1 units: the pair does not fit whole, so it is dropped
    // rather than split, and the result is max units with the ellipsis.
    QTest::newRow("a surrogate pair across the bound")
        << QString(max - 1, 'x') + kAstralLetter << QString(max - 1, 'x') + kEllipsis;
    QTest::newRow("a surrogate pair at the bound")
        << QString(max - 2, 'x') + kAstralLetter << QString(max - 2, 'x') + kAstralLetter;
    QTest::newRow("accents of a real script")
        << QStringLiteral("Tiếng Việt") + QString(40, 'x') << QStringLiteral("Tiếng Việt") + QString(40, 'x');
    QTest::newRow("the most marks on a letter") << 'a' + QString(marks, kAcute) + 'b' << 'a' + QString(marks, kAcute) + 'b';
    // Only the extra mark is dropped; the letter after it is still shown, and the ellipsis goes at
    // the end of the whole text.
    QTest::newRow("one mark too many") << 'a' + QString(marks + 1, kAcute) + 'b'
                                       << 'a' + QString(marks, kAcute) + 'b' + kEllipsis;
    QTest::newRow("100k marks on a letter") << 'a' + QString(100000, kAcute) << 'a' + QString(marks, kAcute) + kEllipsis;
    QTest::newRow("each letter its own marks")
        << QString('a' + QString(marks, kAcute)).repeated(3) << QString('a' + QString(marks, kAcute)).repeated(3);
    // Marks made of surrogate pairs count as one mark each, so marks of them, each two units, are
    // kept.
    QTest::newRow("marks outside the basic plane")
        << 'a' + kAstralMark.repeated(marks + 5) << 'a' + kAstralMark.repeated(marks) + kEllipsis;
    QTest::newRow("a lone surrogate is kept") << QString(QChar(0xD800)) + QString(40, 'x')
                                              << QString(QChar(0xD800)) + QString(40, 'x');
}

void tst_ReplyText::shown()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString shown = ReplyText::shown(text);
    // Sizes are compared first, so a wrong length is reported as two numbers before the texts
    // themselves are compared.
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown, expected);
}

// A tooltip shows the text as it stands, whatever markup it looks like.
void tst_ReplyText::toolTip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("path") << QStringLiteral("/home/u/Downloads/Orvanto/语文 第1课.mp4");
    QTest::newRow("picture tag") << QStringLiteral("/home/u/Downloads/Orvanto/<img src=zero>.mp4");
    QTest::newRow("bold") << QStringLiteral("<b>x</b> & y");
    QTest::newRow("entity") << QStringLiteral("a &lt; b");
}

void tst_ReplyText::toolTip()
{
    QFETCH(QString, text);
    const QString tip = ReplyText::toolTip(text);
    // The tip is rendered the way Qt decides for tooltip text: as HTML when it might be rich text,
    // otherwise as plain text.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), text);
    // The tip equals the text only when Qt would not take the text as rich text; otherwise it
    // differs so that it renders back to the same plain text.
    QCOMPARE(tip == text, !Qt::mightBeRichText(text));
}

ORVANTO_TEST_MAIN(tst_ReplyText)
#include "tst_replytext.moc"
