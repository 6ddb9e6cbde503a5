// Draws the personal centre's pictures: the header banner (1176 x 300, JPEG), a message list
// (900 x 600), a personal-information form (780 x 694) and the ticked box of the settings'
// check boxes (16 x 16). They carry CJK text,
// so this is a small Qt program rather than a script:
//
//   g++ -std=c++17 -fPIC info_images.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/info_images
//   QT_QPA_PLATFORM=offscreen /tmp/info_images      (run from this folder; writes ../../img/info/)

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

namespace {

const QColor Blue(85, 170, 255);
const QColor DeepBlue(40, 96, 196);
const QColor Ink(51, 51, 51);
const QColor Grey(136, 136, 136);
const QColor Line(225, 228, 234);

QFont cjk(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// A white picture's heading: the title over a blue rule.
void drawHeading(QPainter& p, const QString& title, int width)
{
    p.setFont(cjk(20, true));
    p.setPen(Ink);
    p.drawText(QRect(30, 18, 400, 36), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.fillRect(QRect(30, 62, width - 60, 2), Blue);
}

// A sky-blue band with soft rings and a light skyline of hills; the centre stays calm for
// the avatar and the names drawn over it.
void drawBanner(const QString& path)
{
    QImage image(1176, 300, QImage::Format_RGB32);
    QPainter p(&image);
    prepare(p);
    QLinearGradient sky(0, 0, 1176, 300);
    sky.setColorAt(0, QColor(120, 190, 255));
    sky.setColorAt(1, QColor(60, 120, 220));
    p.fillRect(image.rect(), sky);

    p.setPen(Qt::NoPen);
    const struct { int x, y, r, alpha; } rings[] = {
        {90, 60, 120, 40}, {260, 250, 90, 30}, {930, 40, 150, 35}, {1100, 230, 110, 45}, {600, -60, 200, 20}};
    for (const auto& ring : rings) {
        p.setBrush(QColor(255, 255, 255, ring.alpha));
        p.drawEllipse(QPoint(ring.x, ring.y), ring.r, ring.r);
    }

    QPainterPath hills;
    hills.moveTo(0, 300);
    hills.lineTo(0, 250);
    hills.cubicTo(200, 200, 380, 280, 588, 245);
    hills.cubicTo(800, 210, 980, 285, 1176, 235);
    hills.lineTo(1176, 300);
    hills.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawPath(hills);
    p.end();
    image.save(path, "JPG", 85);
}

// A list of five messages, each with a round badge, a title, a date and a line of text.
void drawMessages(const QString& path)
{
    QImage image(900, 600, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    prepare(p);
    drawHeading(p, QStringLiteral("我的消息"), image.width());

    const QString titles[] = {QStringLiteral("课程提醒：数学 第三课 今晚开课"), QStringLiteral("作业已批改：语文 阅读理解"),
                              QStringLiteral("系统通知：客户端已更新"), QStringLiteral("报名成功：英语 口语练习"),
                              QStringLiteral("老师回复了你的提问")};
    const QString dates[] = {QStringLiteral("12-15"), QStringLiteral("12-14"), QStringLiteral("12-12"),
                             QStringLiteral("12-10"), QStringLiteral("12-08")};
    for (int i = 0; i < 5; ++i) {
        const int top = 80 + i * 100;
        p.setPen(Qt::NoPen);
        p.setBrush(i == 2 ? QColor(255, 170, 60) : Blue);
        p.drawEllipse(QRect(30, top + 18, 52, 52));
        p.setPen(Qt::white);
        p.setFont(cjk(22, true));
        p.drawText(QRect(30, top + 18, 52, 52), Qt::AlignCenter, titles[i].left(1));
        p.setPen(Ink);
        p.setFont(cjk(17, true));
        p.drawText(QRect(100, top + 16, 600, 28), Qt::AlignLeft | Qt::AlignVCenter, titles[i]);
        p.setPen(Grey);
        p.setFont(cjk(14));
        p.drawText(QRect(100, top + 48, 640, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("点击查看详情，消息会保留三十天。"));
        p.drawText(QRect(760, top + 16, 110, 28), Qt::AlignRight | Qt::AlignVCenter, dates[i]);
        p.fillRect(QRect(30, top + 92, 840, 1), Line);
    }
    p.end();
    image.save(path);
}

// A form of labelled fields with sample values and a save button.
void drawInformation(const QString& path)
{
    QImage image(780, 694, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    prepare(p);
    drawHeading(p, QStringLiteral("个人资料"), image.width());

    const QString labels[] = {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("学校"),
                              QStringLiteral("班级"), QStringLiteral("手机"), QStringLiteral("邮箱"),
                              QStringLiteral("个人简介")};
    const QString values[] = {QStringLiteral("张 同学"), QStringLiteral("男"), QStringLiteral("第一实验小学"),
                              QStringLiteral("三年级 二班"), QStringLiteral("138 **** 0000"),
                              QStringLiteral("student@example.com"), QStringLiteral("喜欢数学和阅读。")};
    for (int i = 0; i < 7; ++i) {
        const int top = 90 + i * 70;
        const int height = i == 6 ? 90 : 40;
        p.setPen(Ink);
        p.setFont(cjk(16));
        p.drawText(QRect(30, top, 110, 40), Qt::AlignRight | Qt::AlignVCenter, labels[i] + QStringLiteral("："));
        p.setPen(QPen(QColor(200, 200, 200), 1));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(QRectF(160.5, top + 0.5, 520, height), 4, 4);
        p.setPen(Grey);
        p.drawText(QRect(174, top, 500, 40), Qt::AlignLeft | Qt::AlignVCenter, values[i]);
    }
    const QRectF button(330, 610, 120, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(DeepBlue);
    p.drawRoundedRect(button, 20, 20);
    p.setPen(Qt::white);
    p.setFont(cjk(16, true));
    p.drawText(button, Qt::AlignCenter, QStringLiteral("保存"));
    p.end();
    image.save(path);
}

// A blue rounded box with a white tick: the checked state of a check box whose unchecked
// state is a plain white box.
void drawTick(const QString& path)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.8, 11.6), QPointF(12.5, 4.8)}));
    p.end();
    image.save(path);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString out = QStringLiteral("../../img/info/");
    drawBanner(out + QStringLiteral("个人空间bg.jpg"));
    drawMessages(out + QStringLiteral("2.png"));
    drawInformation(out + QStringLiteral("3.png"));
    drawTick(out + QStringLiteral("勾选.png"));
    return 0;
}
