/*
 * Hands image objects to this document, which sizes them empty, draws nothing and loads no
 * resource.
 */
#include "sealedtextdocument.h"

#include <QAbstractTextDocumentLayout>

SealedTextDocument::SealedTextDocument(QObject* parent)
    : QTextDocument(parent)
{
    // Registered in the constructor, before any text is set.
    documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

QSizeF SealedTextDocument::intrinsicSize(QTextDocument*, int, const QTextFormat&)
{
    return QSizeF();
}

void SealedTextDocument::drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) {}

QVariant SealedTextDocument::loadResource(int, const QUrl&)
{
    return QVariant();
}
