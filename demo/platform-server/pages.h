#pragma once
// The platform's web pages (GET): homework, personal space, chat room and comments, each
// showing the query values it was opened with; all but homework need a valid token.

#include "accounts.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <optional>

namespace demo {

class Pages {
public:
    struct Page {
        int status = 200;
        QByteArray html;
    };

    // One page; nullopt when no page has this path.
    static std::optional<Page> page(const QString& path, const QUrlQuery& query, const Accounts& accounts);

private:
    static QByteArray html(const QString& title, const QString& body);
};

} // namespace demo
