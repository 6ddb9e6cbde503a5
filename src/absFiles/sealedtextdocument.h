#pragma once
// A rich-text document that reads nothing from outside itself: no picture, style sheet or
// background is loaded for any address, whether a file, a resource or a network address.
// Text from a platform reply may be shown as rich text through it; a plain QTextDocument
// would read any local file that such a text names, including a device or a pipe that never
// ends.
//
//   auto* doc = new SealedTextDocument(textEdit);
//   textEdit->setDocument(doc);
//   textEdit->setText(reply);   // rich text is recognised; <img> and <link> load nothing

#include <QTextDocument>
#include <QTextObjectInterface>

class SealedTextDocument : public QTextDocument, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit SealedTextDocument(QObject* parent = nullptr);

    // Pictures of the text take no room and draw nothing. They stand in for the layout's own
    // picture handler, which reads a picture's file itself when loadResource gives nothing.
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

protected:
    // Nothing, for every address.
    QVariant loadResource(int type, const QUrl& name) override;
};
