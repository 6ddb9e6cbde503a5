#pragma once
// One log line format for every logging site of the client:
//   "<source path> > <Class::method> > <line> >" followed by the values in Qt's debug form.
// Use:  LOG_DEBUG << value1 << value2;   (or LOG_DEBUG_AT(site) << ..., below)
// Never pass a password, the session token or a body that holds one.
//
// The lines go to the logging category "orvanto.client", which is quiet by default;
// QT_LOGGING_RULES="orvanto.*.debug=true" turns it on (and "orvanto.player.debug=true" the
// player's traces, logged with qCDebug(orvanto::playerLog)).

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

namespace orvanto {

inline const QLoggingCategory& clientLog()
{
    static const QLoggingCategory category("orvanto.client", QtInfoMsg);
    return category;
}

inline const QLoggingCategory& playerLog()
{
    static const QLoggingCategory category("orvanto.player", QtInfoMsg);
    return category;
}

// "void Foo::bar(int) const" -> "Foo::bar"; free functions keep their name.
inline QString functionName(const char* prettyFunction)
{
    QString sig = QString::fromLatin1(prettyFunction);
    // A lambda logs as the function that encloses it: "Foo::bar()::<lambda()>" -> "Foo::bar()".
    const int lambda = sig.indexOf(QLatin1String("::<lambda"));
    if (lambda > 0)
        sig.truncate(lambda);
    int paren = -1;
    int depth = 0;
    for (int i = sig.size() - 1; i >= 0; --i) {
        const QChar c = sig.at(i);
        if (c == QLatin1Char(')')) {
            ++depth;
        } else if (c == QLatin1Char('(')) {
            if (--depth == 0) {
                paren = i;
                // "operator()" keeps its own parentheses
                if (i >= 8 && sig.midRef(i - 8, 8) == QLatin1String("operator"))
                    continue;
                break;
            }
        }
    }
    if (paren > 0)
        sig.truncate(paren);
    int angle = 0;
    for (int i = sig.size() - 1; i >= 0; --i) {
        const QChar c = sig.at(i);
        if (c == QLatin1Char('>')) ++angle;
        else if (c == QLatin1Char('<')) --angle;
        else if (c == QLatin1Char(' ') && angle == 0) {
            sig = sig.mid(i + 1);
            break;
        }
    }
    while (sig.startsWith(QLatin1Char('*')) || sig.startsWith(QLatin1Char('&')))
        sig.remove(0, 1);
    return sig;
}

inline QString logPrefix(const char* file, const char* prettyFunction, int line)
{
    return QStringLiteral("%1 > %2 > %3 >")
        .arg(QString::fromLocal8Bit(file), functionName(prettyFunction), QString::number(line));
}

// The place a log line names: its source file, function and line.
struct LogSite
{
    const char* file;
    const char* function;
    int line;
};

} // namespace orvanto

// The place where it is written.
#define LOG_SITE (::orvanto::LogSite{__FILE__, Q_FUNC_INFO, __LINE__})

// A statement, like qCDebug: the arguments are not evaluated while the category is off.
// Code shared by several classes takes its caller's LOG_SITE and logs with LOG_DEBUG_AT(site),
// so that its lines name the class and function it serves.
#define LOG_DEBUG_AT(site)                                                                          \
    for (bool orvantoLogOn = ::orvanto::clientLog().isDebugEnabled(); orvantoLogOn;                 \
         orvantoLogOn = false)                                                                      \
    (QMessageLogger((site).file, (site).line, (site).function, ::orvanto::clientLog().categoryName()) \
         .debug()                                                                                   \
         .noquote()                                                                                 \
     << ::orvanto::logPrefix((site).file, (site).function, (site).line))                            \
        .quote()

#define LOG_DEBUG LOG_DEBUG_AT(LOG_SITE)
