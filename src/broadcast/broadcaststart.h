#pragma once
// What the cards and pages need of a desktop broadcast start, without knowing the window
// that runs it. The main window sets itself as the target; a card's startRtmpVideo reaches
// the target's handleRtmpAll(QString,QString) through connect(). A start may run modal
// dialogs while the card that asked for it waits on the stack: isRunning() tells a page not
// to delete such a card yet, and returned() follows when the outermost start has returned.

#include <QObject>
#include <QPointer>

class BroadcastStart : public QObject
{
    Q_OBJECT
public:
    static BroadcastStart* instance();

    // The object whose slot handleRtmpAll(QString,QString) starts a broadcast; held guarded.
    void setTarget(QObject* target);
    QObject* target() const { return m_target; }

    // Connects item's startRtmpVideo(QString,QString) to the target, directly, so that the
    // start (dialogs included) has finished before the item goes on. No target: nothing.
    void connect(QObject* item) const;

    int depth() const { return m_depth; }
    bool isRunning() const { return m_depth > 0; }

    // Counts one start for as long as it lives.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

signals:
    void returned();

private:
    using QObject::QObject;
    QPointer<QObject> m_target;
    int m_depth = 0;
};
