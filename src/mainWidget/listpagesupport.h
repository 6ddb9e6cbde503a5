#pragma once
// What the list pages of the stack share besides their base class: the subject table of the
// catalogue filters and its button styles, the main window's height and the reading of a
// platform reply.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QNetworkReply;
class QWidget;

class ListPageSupport
{
public:
    // One subject filter button: its text, the subject id that the list request sends for it,
    // its fixed width (all are 30 high) and the filter-box row (1 or 2) that holds it.
    struct Subject
    {
        const char* text;
        const char* id;
        int width;
        int row;
    };
    static constexpr int SubjectCount = 14;
    static const Subject* subjects();

    // The subject buttons' style sheets: normal, or the button of the filter in force.
    static QString subjectStyle(bool selected);

    // The first MainWindow among the application's widgets; null when there is none.
    static QWidget* mainWindow();
    // The height a page starts with: the main window's height minus the top bar (66), or 600.
    static int initialHeight();
    // The page height that shows a grid whose top edge is gridTop and whose height is
    // gridHeight: grid bottom + 50, never below the main window's height minus 66 (when a
    // main window exists, whose height is then stored in *windowHeight).
    static int pageHeight(int gridTop, int gridHeight, int* windowHeight = nullptr);

    // Reads the whole reply (up to its first zero byte) and parses it (PlatformReply, which
    // releases the reply). False for a reply that was not delivered (ReplyGuard::delivered: an
    // error, a status other than 2xx, a refused or cut body) and for a body that is no JSON
    // document; *root then is empty.
    static bool readJson(QNetworkReply* reply, QJsonObject* root);
    // A root object whose "code" is the text "1" (the number 1 is not).
    static bool isSuccess(const QJsonObject& root);
    // A list reply's page number or page count: a JSON number read as an integer, else 0.
    static int pagingNumber(const QJsonObject& data, const QString& key);
};
