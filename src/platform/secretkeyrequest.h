#pragma once
// One fetch of the data-protection key from the Secret Service, through libsecret's
// asynchronous calls, so that the thread that asks never waits for the service.
//
// The key is read; when there is none and one may be made, the request takes a lock file
// that every client of the user shares, reads again, stores a new key only when there is
// still none, and then uses the key the service holds. Clients that make their first key at
// the same moment thus end with one key. The whole fetch ends within secretServiceWaitMs();
// a service that has not answered by then counts as unavailable, and its call is cancelled.

#include "dataprotection.h"

#include <QLockFile>
#include <QTimer>

#include <memory>

struct _GAsyncResult;
struct _GCancellable;
struct _GObject;

namespace platform {

class SecretKeyRequest : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const DataProtectionKey&)>;
    // Starts a fetch; `done` runs once, from the event loop. The request deletes itself.
    static void start(bool create, Handler done);

private:
    SecretKeyRequest(bool create, Handler done);
    ~SecretKeyRequest() override;

    enum class Step { Read, ReadLocked, Store, ReadStored };

    void lookup(Step step);
    void tryLock();
    void storeNewKey();
    void finish(DataProtectionKey result);
    void timedOut();
    void callReturned();

    static void lookedUp(_GObject* source, _GAsyncResult* result, void* self);
    static void stored(_GObject* source, _GAsyncResult* result, void* self);

    const bool m_create;
    Handler m_done;
    Step m_step = Step::Read;
    _GCancellable* m_cancellable;
    bool m_callPending = false;
    QTimer m_deadline;
    QTimer m_pump; // iterates GLib's main context when Qt's event loop does not
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace platform
