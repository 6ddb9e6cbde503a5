#pragma once
// Course abstracts as a hostile platform or teacher may write them, each a few hundred to two
// thousand characters, beside a harmless rich one: markup that names local files, devices,
// pipes and pictures of vast sizes, and constructs whose layout grows far faster than their
// text. The details page's checks and the stall benchmark show them alike.

#include "testpictures.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace hostileabstracts {

// A progressive JPEG of a few hundred bytes whose header says side x side.
inline QByteArray sizeClaimingJpeg(int side)
{
    QByteArray jpeg = TestPictures::jpeg(16, 16, true);
    const int frame = jpeg.indexOf("\xFF\xC2");
    if (frame < 0)
        return QByteArray();
    // marker, length (2), precision (1), then height and width, big-endian
    for (int at : {frame + 5, frame + 7}) {
        jpeg[at] = char(side >> 8);
        jpeg[at + 1] = char(side & 0xFF);
    }
    return jpeg;
}

// A paragraph whose background is that picture, in a data address.
inline QString dataPicture(int side)
{
    return QStringLiteral("<p style=\"background-image:url('data:image/jpeg;base64,%1')\">x</p>")
        .arg(QString::fromLatin1(sizeClaimingJpeg(side).toBase64()));
}

inline QString deviceStyleSheet()
{
    return QStringLiteral("<link rel='stylesheet' type='text/css' href='/dev/urandom'>");
}

// dir: a folder holding a FIFO named fifo.css, which nobody writes.
inline QString fifoImport(const QString& dir)
{
    return QStringLiteral("<html><head><style>@import url(\"%1/fifo.css\");</style></head><body><p>简介</p></body></html>")
        .arg(dir);
}

// dir: a folder holding secret.png.
inline QString localBackground(const QString& dir)
{
    return QStringLiteral("<p style=\"background-image:url('file://%1/secret.png')\">简介</p>").arg(dir);
}

inline QString vastLineHeight()
{
    return QStringLiteral("<p style='line-height:100000000%'>x</p>").repeated(2);
}

// 25 rows of two cells, each spanning 64 columns and 64 rows: 38,452 blocks once read.
inline QString spanningCells()
{
    return QStringLiteral("<table>")
           + QStringLiteral("<tr><td colspan=64 rowspan=64>x</td><td colspan=64 rowspan=64>x</td></tr>").repeated(25)
           + QStringLiteral("</table>");
}

// Constructs of our own whose layout grows faster than their text (or would, unbounded), by
// short name; each at most two thousand characters.
inline QList<QPair<QString, QString>> fastGrowing()
{
    QString largest;
    for (int i = 0; i < 14; ++i)
        largest += QStringLiteral("<p style=\"margin:1000000px;text-indent:100000000px;line-height:10000%;"
                                  "font-size:1000000px\">x</p>");
    QString nested4;
    for (int depth = 0; depth < 4; ++depth)
        nested4 += QStringLiteral("<table><tr>") + QStringLiteral("<td colspan=8 rowspan=8>x</td>").repeated(4);
    nested4 += QStringLiteral("</table>").repeated(4);
    return {
        {QStringLiteral("32 x 32 span tables"),
         QStringLiteral("<table><tr><td colspan=32 rowspan=32>x</td></tr></table>").repeated(34)},
        {QStringLiteral("a row of 397 cells"), QStringLiteral("<table><tr>") + QStringLiteral("<td>x").repeated(397)},
        {QStringLiteral("1000-column spans"),
         QStringLiteral("<table>") + QStringLiteral("<tr><td colspan=1000>x").repeated(90)},
        {QStringLiteral("nested wide tables"), nested4.repeated(3)},
        {QStringLiteral("lists 250 deep"), QStringLiteral("<ul><li>").repeated(250)},
        {QStringLiteral("quotes 160 deep"), QStringLiteral("<blockquote>").repeated(160) + QLatin1Char('x')},
        {QStringLiteral("vast sizes"), largest},
        {QStringLiteral("tables 130 deep"), QStringLiteral("<table><tr><td>").repeated(130) + QLatin1Char('x')},
        {QStringLiteral("1985 preformatted lines"), QStringLiteral("<pre>") + QString(1985, QLatin1Char('\n')) + QStringLiteral("x</pre>")},
        // laid out some hundred thousand pixels high
        {QStringLiteral("1960 lines at 48 px"),
         QStringLiteral("<pre style=\"font-size:48px\">") + QString(1960, QLatin1Char('\n')) + QStringLiteral("x</pre>")},
    };
}

// What a teacher writes: paragraphs, bold, italic, colours, a list and a table.
inline QString harmlessRich()
{
    return QStringLiteral(
        "<p><b>课程目标</b>：熟读<span style=\"color:#c00000\">古诗十首</span>，<i>理解</i>诗意。</p>"
        "<ul><li>诵读</li><li><font color=\"blue\">默写</font></li></ul>"
        "<table border=\"1\" cellpadding=\"4\"><tr><th>课次</th><th>内容</th></tr>"
        "<tr><td>第一课</td><td>静夜思</td></tr><tr><td>第二课</td><td>春晓</td></tr></table>"
        "<p style=\"text-align:center\">讲练结合。</p>");
}

} // namespace hostileabstracts
