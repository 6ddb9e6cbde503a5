#include "boundedrichtext.h"

#include "logprefix.h"
#include "richtextallowlist.h"
#include "sealedtextdocument.h"

#include <QTextEdit>

namespace {

// What the rebuilt markup would take past a bound once read and laid out at the editor's
// width, read into a document that loads nothing; empty when it keeps within them all.
QString overLayoutBound(const QTextEdit* edit, const QString& html)
{
    SealedTextDocument probe;
    probe.setDefaultFont(edit->font());
    probe.setDocumentMargin(edit->document()->documentMargin());
    probe.setHtml(html);
    if (probe.blockCount() > BoundedRichText::MaxBlocks)
        return QStringLiteral("%1 blocks").arg(probe.blockCount());
    const int width = edit->viewport()->width() > 0 ? edit->viewport()->width() : edit->width();
    probe.setTextWidth(width);
    const qreal height = probe.size().height();
    if (height > BoundedRichText::MaxHeight)
        return QStringLiteral("%1 pixels high").arg(height);
    return QString();
}

} // namespace

void BoundedRichText::show(QTextEdit* edit, const QString& text)
{
    if (!qobject_cast<SealedTextDocument*>(edit->document()))
        edit->setDocument(new SealedTextDocument(edit));
    if (!Qt::mightBeRichText(text)) {
        edit->setPlainText(text);
        return;
    }
    const RichTextAllowList::Result rebuilt = RichTextAllowList::rebuild(text);
    if (rebuilt.dropped > 0)
        LOG_DEBUG << "rich text: left out" << rebuilt.dropped << "elements, attributes or style declarations";
    QString over = rebuilt.overBound;
    if (over.isEmpty())
        over = overLayoutBound(edit, rebuilt.html);
    if (!over.isEmpty()) {
        LOG_DEBUG << "rich text shown as plain text, over its bound:" << over;
        edit->setPlainText(rebuilt.plainText);
        return;
    }
    edit->setHtml(rebuilt.html);
}
