// GLib's headers use "signals" as a name, which Qt defines as a keyword: include them first.
#include <libsecret/secret.h>

#include "secretkeyrequest.h"

#include "logprefix.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace platform {

namespace {

constexpr int kKeySize = 32;
constexpr int kLockRetryMs = 20;
constexpr const char* kPurpose = "user-data-key";

const SecretSchema* keySchema()
{
    static const SecretSchema schema = {
        "org.orvanto.DataProtection",
        SECRET_SCHEMA_NONE,
        {
            { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

DataProtectionKey failed(ProtectionFailure failure, const QString& error)
{
    DataProtectionKey result;
    result.failure = failure;
    result.error = error;
    return result;
}

QString takeError(GError* error)
{
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

// Shared by every client of the user, so that only one of them makes the first key.
QString lockPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/orvanto-data-protection-key.lock");
}

} // namespace

void SecretKeyRequest::start(bool create, Handler done)
{
    auto* request = new SecretKeyRequest(create, std::move(done));
    request->lookup(Step::Read);
}

SecretKeyRequest::SecretKeyRequest(bool create, Handler done)
    : m_create(create)
    , m_done(std::move(done))
    , m_cancellable(g_cancellable_new())
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // A reply that came while the thread was busy elsewhere is dispatched first.
        QTimer::singleShot(0, this, &SecretKeyRequest::timedOut);
    });
    // The wait counts from when the event loop runs, not from a start still busy building
    // windows, during which no reply could be read.
    QTimer::singleShot(0, &m_deadline, [this] { m_deadline.start(secretServiceWaitMs()); });
    // Qt's GLib-based event loop dispatches libsecret's replies itself; any other needs help.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        connect(&m_pump, &QTimer::timeout, this, [] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        });
        m_pump.start(10);
    }
}

SecretKeyRequest::~SecretKeyRequest()
{
    g_object_unref(m_cancellable);
}

void SecretKeyRequest::lookup(Step step)
{
    m_step = step;
    m_callPending = true;
    secret_password_lookup(keySchema(), m_cancellable, &SecretKeyRequest::lookedUp, this, "purpose",
                           kPurpose, static_cast<const char*>(nullptr));
}

void SecretKeyRequest::lookedUp(GObject*, GAsyncResult* result, gpointer data)
{
    auto* self = static_cast<SecretKeyRequest*>(data);
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_finish(result, &error);
    self->callReturned();
    if (!self->m_done) {
        secret_password_free(stored);
        if (error)
            g_error_free(error);
        return;
    }
    if (error) {
        self->finish(failed(ProtectionFailure::Unavailable, takeError(error)));
        return;
    }
    if (stored) {
        DataProtectionKey key;
        key.key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        if (key.key.size() != kKeySize) {
            OPENSSL_cleanse(key.key.data(), size_t(key.key.size()));
            key = failed(ProtectionFailure::Unavailable, QStringLiteral("the stored key is damaged"));
        }
        self->finish(key);
        return;
    }
    switch (self->m_step) {
    case Step::Read:
        if (self->m_create)
            self->tryLock();
        else
            self->finish(failed(ProtectionFailure::NoKey, QStringLiteral("no key in the Secret Service")));
        return;
    case Step::ReadLocked:
        self->storeNewKey();
        return;
    case Step::Store:
    case Step::ReadStored:
        self->finish(failed(ProtectionFailure::Unavailable, QStringLiteral("the Secret Service did not keep the key")));
        return;
    }
}

void SecretKeyRequest::tryLock()
{
    if (!m_done)
        return;
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(lockPath());
        // A client holds it no longer than its own wait for the service.
        m_lock->setStaleLockTime(3 * secretServiceWaitMs());
    }
    if (m_lock->tryLock(0)) {
        lookup(Step::ReadLocked);
        return;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        QTimer::singleShot(kLockRetryMs, this, &SecretKeyRequest::tryLock);
        return;
    }
    // No lock file can be made here: make the key without it.
    LOG_DEBUG << "no lock for the first key:" << m_lock->error();
    m_lock.reset();
    lookup(Step::ReadLocked);
}

void SecretKeyRequest::storeNewKey()
{
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
        finish(failed(ProtectionFailure::Other, QStringLiteral("no random numbers for a key")));
        return;
    }
    QByteArray text = key.toBase64();
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    m_step = Step::Store;
    m_callPending = true;
    // libsecret copies the secret before it returns.
    secret_password_store(keySchema(), SECRET_COLLECTION_DEFAULT, "Orvanto data protection key",
                          text.constData(), m_cancellable, &SecretKeyRequest::stored, this, "purpose",
                          kPurpose, static_cast<const char*>(nullptr));
    OPENSSL_cleanse(text.data(), size_t(text.size()));
}

void SecretKeyRequest::stored(GObject*, GAsyncResult* result, gpointer data)
{
    auto* self = static_cast<SecretKeyRequest*>(data);
    GError* error = nullptr;
    const gboolean saved = secret_password_store_finish(result, &error);
    self->callReturned();
    if (!self->m_done) {
        if (error)
            g_error_free(error);
        return;
    }
    if (error || !saved) {
        self->finish(failed(ProtectionFailure::Unavailable,
                            error ? takeError(error) : QStringLiteral("the Secret Service did not store the key")));
        return;
    }
    // What the service holds is the key, whatever was sent.
    self->lookup(Step::ReadStored);
}

void SecretKeyRequest::callReturned()
{
    m_callPending = false;
    if (!m_done)
        deleteLater();
}

void SecretKeyRequest::finish(DataProtectionKey result)
{
    m_deadline.stop();
    m_lock.reset();
    const Handler done = std::move(m_done);
    m_done = nullptr;
    if (!m_callPending)
        deleteLater();
    done(result);
    OPENSSL_cleanse(result.key.data(), size_t(result.key.size()));
}

void SecretKeyRequest::timedOut()
{
    if (!m_done)
        return;
    LOG_DEBUG << "the Secret Service did not answer in ms" << secretServiceWaitMs();
    // The cancelled call still returns; the request goes once it has.
    g_cancellable_cancel(m_cancellable);
    finish(failed(ProtectionFailure::Unavailable,
                  QStringLiteral("the Secret Service did not answer within %1 ms").arg(secretServiceWaitMs())));
}

} // namespace platform
