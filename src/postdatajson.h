#pragma once
// Posts a JSON body to the platform and announces the reply through postJsonFinished().
// The owner sets m_url and m_data before each start(); the session token is added to every
// body except the login request's. The owner releases each reply with deleteLater(), or
// reads it through PlatformReply, which does.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

class PostDataJson : public QObject
{
    Q_OBJECT
public:
    // What a helper's calls do on the platform, which decides what a connection the server
    // closed may cost them. Its owner says which when it makes the helper:
    //  - Query: the lists, a course's details, the classroom session, the adverts, the update
    //    check and the sign-in. The server does nothing it would not do again, so one that a
    //    kept connection failed before any byte of its reply is sent once more.
    //  - ChangesState (unless said otherwise): registration, the SMS code, the password reset
    //    and change, and booking. Each goes out on a connection of its own and is never sent
    //    twice: the server may have acted on it however its connection ended.
    enum class Call { ChangesState, Query };

    explicit PostDataJson(Call call = Call::ChangesState);

    void start();

    // A request that has not finished this long after its start, or that stalls this long,
    // ends with an error reply (OperationCanceledError). Shared with PostDataUrlencoded;
    // 30 s unless changed.
    static int transferTimeout();
    static void setTransferTimeout(int ms);
    static void applyTransferTimeout(QNetworkRequest& request);
    // Where the session token sent with every request but the login comes from; the session
    // state sets it. Without one the token is empty.
    static void setTokenSource(std::function<QString()> source);
    // For an address that may not be fetched (not http/https) nothing is sent: a failed reply,
    // a child of helper, is handed to deliver instead, and the result is true.
    static bool refuseUnfetchable(const QUrl& url, QObject* helper,
                                  std::function<void(QNetworkReply*)> deliver);

    // The platform's reply envelope (PlatformReply): a success only when the body is a JSON
    // object whose "code" is the text "1" (the number 1 is not) and whose "data" is an object,
    // which is then stored in *data. The reply variant also fails when the body did not arrive
    // whole or came with a network or HTTP error (ReplyGuard::delivered); it reads the reply
    // and releases it, as PlatformReply does.
    static bool envelopeData(const QByteArray& body, QJsonObject* data);
    static bool envelopeData(QNetworkReply* reply, QJsonObject* data);

    QString m_url;
    QByteArray m_data;

signals:
    void postJsonFinished(QNetworkReply* reply);

private slots:
    void slotPostFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager;
    Call m_call;
};
