#include "boundedrichtext.h"

#include "logprefix.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

namespace {

int tableDepth(const QTextFrame* frame)
{
    int deepest = 0;
    for (const QTextFrame* child : frame->childFrames())
        deepest = qMax(deepest, tableDepth(child));
    return deepest + (qobject_cast<const QTextTable*>(frame) ? 1 : 0);
}

// Every colspan or rowspan attribute whose value is not a plain, small number. Reading the
// markup makes the cells of a span before anything could be counted, so spans are read from
// the text itself; a value the check cannot read (an entity, a sign) counts as too large.
bool spansBounded(const QString& text)
{
    static const QRegularExpression span(QStringLiteral("(?:col|row)span\\s*=\\s*([\"']?)([^\"'\\s>]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = span.globalMatch(text); it.hasNext();) {
        const QString value = it.next().captured(2);
        bool ok = false;
        const int n = value.toInt(&ok, 10);
        if (!ok || n < 0 || n > BoundedRichText::MaxSpan || value.startsWith(QLatin1Char('+')))
            return false;
    }
    return true;
}

} // namespace

void BoundedRichText::show(QTextEdit* edit, const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        edit->setText(text);
        return;
    }
    if (!spansBounded(text)) {
        // Reading it as markup is what costs: the markup is shown as it stands.
        LOG_DEBUG << "rich text shown as it stands: a cell spanning more than" << MaxSpan;
        edit->setPlainText(text);
        return;
    }
    // Read once without a layout: reading costs time in proportion to the text, laying out does not.
    QTextDocument probe;
    probe.setHtml(text);
    if (tableDepth(probe.rootFrame()) <= MaxTableDepth) {
        edit->setText(text);
        return;
    }
    LOG_DEBUG << "rich text shown as plain text: tables nested deeper than" << MaxTableDepth;
    edit->setPlainText(probe.toPlainText());
}
