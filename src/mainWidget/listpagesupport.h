#pragma once
// What the list pages of the stack share: posting a list or advert request with the busy
// cursor, reading a list reply into the page's paging state, and the page-height rule.

#include <QJsonObject>
#include <QString>

class PostDataJson;
class QNetworkReply;
class QWidget;
class baseMainWid;

class ListPageSupport
{
public:
    // Pushes the busy cursor and posts body to the server base URL followed by path.
    static void post(PostDataJson* request, const QString& path, const QJsonObject& body = QJsonObject());
    // Restores the busy cursor and releases the reply.
    static void finished(QNetworkReply* reply);
    // The body of a list request for the page's current page number.
    static QJsonObject listBody(const baseMainWid* page);

    // Restores the cursor; on a successful list reply stores page_now, total_page,
    // total_rows and page_data in the page and lays out its pager. Releases the reply.
    // False (nothing changed) for any other reply.
    static bool readListReply(baseMainWid* page, QNetworkReply* reply);

    // The page's height: the larger of (grid top + grid height + 50) and the main window's
    // height - 66; without a grid only the second.
    static void fitHeight(QWidget* page, const QWidget* grid);
};
