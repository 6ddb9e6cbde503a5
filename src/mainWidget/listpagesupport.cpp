/*
 * Holds the fourteen-entry subject table and builds the subject buttons' style sheets, finds the
 * main window that page heights are derived from, and reads platform replies through
 * PlatformReply. Every function is static and the only data they share is the constant table; the
 * height helpers search the application's widgets again on each call.
 */
#include "listpagesupport.h"

#include "protocol/platformreply.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {

// subjects() hands out this array as it stands, so its order is the order of the buttons; the last
// three entries sit in the filter box's second row.
const ListPageSupport::Subject kSubjects[ListPageSupport::SubjectCount] = {
    {"全部", "", 54, 1},        {"语文", "jcsub01", 54, 1},       {"数学", "jcsub02", 54, 1},
    {"英语", "jcsub03", 54, 1},  {"品德与生活", "jcsub06", 94, 1}, {"体育", "SUB27", 54, 1},
    {"道德与法制", "SUB53", 94, 1}, {"科学", "jcsub16", 54, 1},   {"美术", "jcsub18", 54, 1},
    {"音乐", "jcsub20", 54, 1},  {"信息技术", "jcsub21", 84, 1},   {"综合社会实践", "jcsub23", 112, 2},
    {"科技制作活动", "jcsub29", 112, 2}, {"劳动与技术", "jcsub30", 94, 2},
};

constexpr int kTopBarHeight = 66;

} // namespace

const ListPageSupport::Subject* ListPageSupport::subjects()
{
    return kSubjects;
}

// Builds three rules from one template, for the plain, :hover and :pressed states, each with the
// common border and font part. Selected: blue ground and white text in every state. Normal: white
// ground with grey text, blue text on hover, and the selected look while pressed.
QString ListPageSupport::subjectStyle(bool selected)
{
    const QString common = QStringLiteral(
        "border-image: url();border-top:0px solid;font-size:14px;font-family:宋体;border-radius: 15px;"
        "border: 2px solid gray;");
    // %1 takes the state suffix (empty for the plain rule), %2 the background colour, %3 the text
    // colour.
    const QString rule = QStringLiteral("QPushButton%1{background-color:%2;color:%3;") + common + QLatin1Char('}');
    const QString blue = QStringLiteral("rgb(63,77,237)");
    const QString white = QStringLiteral("white");
    if (selected)
        return rule.arg(QString(), blue, white) + rule.arg(QStringLiteral(":hover"), blue, white)
               + rule.arg(QStringLiteral(":pressed"), blue, white);
    return rule.arg(QString(), white, QStringLiteral("rgb(74,74,74)")) + rule.arg(QStringLiteral(":hover"), white, blue)
           + rule.arg(QStringLiteral(":pressed"), blue, white);
}

QWidget* ListPageSupport::mainWindow()
{
    const QWidgetList widgets = QApplication::allWidgets();
    // Takes the first widget in allWidgets() order whose class inherits MainWindow by meta-object
    // name.
    const auto it = std::find_if(widgets.cbegin(), widgets.cend(),
                                 [](QWidget* w) { return w->inherits("MainWindow"); });
    return it == widgets.cend() ? nullptr : *it;
}

int ListPageSupport::initialHeight()
{
    const QWidget* window = mainWindow();
    // Example: a 766-high window gives 700; with no main window the height is 600.
    return window ? window->height() - kTopBarHeight : 600;
}

int ListPageSupport::pageHeight(int gridTop, int gridHeight, int* windowHeight)
{
    // Example: grid top 120 and height 900 give 1070, above a 766-high window's floor of 700; a
    // grid 300 high gives 470, raised to 700.
    int height = gridTop + gridHeight + 50;
    if (const QWidget* window = mainWindow()) {
        // Written only when a main window is found, so otherwise the caller's variable keeps its
        // value.
        if (windowHeight)
            *windowHeight = window->height();
        height = std::max(height, window->height() - kTopBarHeight);
    }
    return height;
}

bool ListPageSupport::readJson(QNetworkReply* reply, QJsonObject* root)
{
    // root is assigned in every case, so whatever the caller held is overwritten; the result comes
    // from isJson() alone, not from the reply's code.
    const PlatformReply envelope(reply, PlatformReply::UpToFirstZero);
    *root = envelope.root();
    return envelope.isJson();
}

bool ListPageSupport::isSuccess(const QJsonObject& root)
{
    return PlatformReply::hasSuccessCode(root);
}

int ListPageSupport::pagingNumber(const QJsonObject& data, const QString& key)
{
    const QJsonValue value = data.value(key);
    // A missing key, null or a number sent as text gives 0.
    return value.isDouble() ? value.toInt() : 0;
}
