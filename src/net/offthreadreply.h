#pragma once
// A GET whose connection is read on the HTTP reading thread of the process (HttpReadThread),
// not on its owner's, by a BoundedHttpReply of the same lane there. The owner sees the
// response as it sees any reply: the status and headers as attributes and raw headers,
// metaDataChanged, downloadProgress, errorOccurred and finished, abort(), all on its own
// thread; it may delete the reply from any of its signals. The body never comes to the
// owner's thread: it goes, on the reading thread, to the sink the owner gives (setSink), as it
// arrives. Until there is a sink the body waits (the reply's read buffer, then the connection,
// hold the server back) and readyRead tells the owner that it does; so does a sink without
// room, until resume(). A sink that wants no more ends the reply as a complete one: finished
// without an error, its connection closed. finished comes once the sink has been given the
// whole body: a reply whose body waits for a sink ends only once it has one, or by abort().
// Once abort() or the destructor has returned, the sink is never called again.

#include "httplane.h"

#include <QNetworkReply>

#include <memory>

class QIODevice;

class OffThreadReply : public QNetworkReply
{
    Q_OBJECT
public:
    // Takes the body on the reading thread.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // Called when body bytes wait in body, after resume() and setSink(), and once more
        // with ended when the body is complete (then every byte left is to be taken). Takes
        // what it can; false when it wants nothing more of the body.
        virtual bool take(QIODevice* body, bool ended) = 0;
    };

    OffThreadReply(const HttpLane& lane, const QNetworkRequest& request, QObject* parent = nullptr);
    ~OffThreadReply() override;

    // From now on the body goes to sink (none: it waits again).
    void setSink(std::shared_ptr<Sink> sink);
    // The sink has room again: it is called as soon as the reading thread gets to it.
    void resume();
    // resume() for any thread, also once the reply is gone (it then does nothing).
    std::function<void()> resumer() const;

    void abort() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

    struct Link; // shared with the reading side

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    // The next call of the reading side (QueuedCalls).
    Q_INVOKABLE void runQueuedCall();
    void headersArrived(int status, const QByteArray& reason, const QList<QPair<QByteArray, QByteArray>>& headers);
    void progressed();
    void bodyWaiting();
    void ended(NetworkError code, const QString& text);
    // The reading side ends: its reply and connection go.
    void endReading();

    std::shared_ptr<Link> m_link;
};
