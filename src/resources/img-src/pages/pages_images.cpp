// Draws the family-education page's five category buttons, each as a normal and a selected
// picture of 72 x 96: a round badge with the category's first character over its name.
// The names need a CJK font, so this is a small Qt program rather than a script:
//
//   g++ -std=c++17 -fPIC pages_images.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/pages_images
//   QT_QPA_PLATFORM=offscreen /tmp/pages_images      (run from this folder; writes ../../img/pages/)

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

namespace {

const QColor Blue(63, 77, 237);
const QColor Grey(74, 74, 74);

void drawCategory(const QString& name, bool selected, const QString& path)
{
    QImage image(72, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF badge(6, 4, 60, 60);
    p.setPen(QPen(Blue, 2));
    p.setBrush(selected ? Blue : QColor(Qt::white));
    p.drawEllipse(badge);

    QFont glyph(QStringLiteral("Noto Sans CJK SC"));
    glyph.setPixelSize(26);
    glyph.setBold(true);
    p.setFont(glyph);
    p.setPen(selected ? QColor(Qt::white) : Blue);
    p.drawText(badge, Qt::AlignCenter, name.left(1));

    QFont caption(QStringLiteral("Noto Sans CJK SC"));
    caption.setPixelSize(14);
    caption.setBold(selected);
    p.setFont(caption);
    p.setPen(selected ? Blue : Grey);
    p.drawText(QRectF(0, 68, 72, 24), Qt::AlignCenter, name);
    p.end();
    image.save(path);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString out = QStringLiteral("../../img/pages/");
    for (const QString& name : {QStringLiteral("全部"), QStringLiteral("亲子时光"), QStringLiteral("一起长大"),
                                QStringLiteral("育儿有方"), QStringLiteral("心雨心愿")}) {
        drawCategory(name, false, out + name + QStringLiteral("-默认.png"));
        drawCategory(name, true, out + name + QStringLiteral("-当前+over.png"));
    }
    return 0;
}
