/*
 * Builds the small HTML pages the server answers for four fixed paths. page looks the path up in a
 * static table and answers 403 when the entry needs a token that accounts does not recognise.
 * Otherwise it shows the entry's chosen query values, escaped, under the entry's title; any other
 * path gives no page.
 */
#include "pages.h"

namespace demo {

QByteArray Pages::html(const QString& title, const QString& body)
{
    // The title is escaped here but the body is inserted as given, so callers pass body text that
    // is already escaped.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body)
        .toUtf8();
}

std::optional<Pages::Page> Pages::page(const QString& path, const QUrlQuery& query, const Accounts& accounts)
{
    struct Entry {
        const char* path;
        QString title;
        bool needsToken;
        QVector<const char*> keys; // query values shown, each in a span of its own id
    };
    static const Entry entries[] = {
        {"/live_exam/addon.php", QStringLiteral("课程作业"), false, {"pm_id", "stu_uid"}},
        {"/live_sns/mysns.php", QStringLiteral("个人空间"), true, {"user_id"}},
        {"/chat/room/chat", QStringLiteral("聊天室"), true, {"room_id"}},
        {"/kestrunevideolive/comment/comments.html", QStringLiteral("课程评论"), true, {"id"}}};
    for (const Entry& e : entries) {
        if (path != QLatin1String(e.path))
            continue;
        if (e.needsToken && !accounts.userForToken(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)))
            return Page{403, html(QStringLiteral("登录已过期"), QString())};
        QString body;
        for (const char* key : e.keys) {
            const QString value = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toHtmlEscaped();
            // Each key serves as both label and span id; e.g. room_id=7 gives a paragraph
            // "room_id: 7" whose value sits in the span with id room_id.
            body += QStringLiteral("<p>%1: <span id=\"%1\">%2</span></p>").arg(QLatin1String(key), value);
        }
        return Page{200, html(e.title, body)};
    }
    return std::nullopt;
}

} // namespace demo
