/*
 * Serves a GET reply whose body or error is fixed at construction. The constructor sets status 200
 * and the length, or the error, then leaves the finishing to the event loop. After that, readData
 * copies m_body out from m_offset, which only grows, until it returns -1.
 */
#include "settledreply.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

SettledReply::SettledReply(const QUrl& url, const QByteArray& body, NetworkError error,
                           const QString& errorText, QObject* owner, std::function<void(QNetworkReply*)> deliver)
    : QNetworkReply(owner)
    , m_body(error == NoError ? body : QByteArray())
{
    setUrl(url);
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (error == NoError) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
    } else {
        setError(error, errorText);
    }
    // The signals go out after the constructor returns, errorOccurred before finished, and deliver
    // gets the reply last, already finished.
    QTimer::singleShot(0, this, [this, deliver = std::move(deliver)] {
        setFinished(true);
        if (this->error() != NoError)
            emit errorOccurred(this->error());
        emit finished();
        deliver(this);
    });
}

qint64 SettledReply::bytesAvailable() const
{
    return m_body.size() - m_offset + QNetworkReply::bytesAvailable();
}

qint64 SettledReply::readData(char* data, qint64 maxSize)
{
    if (m_offset >= m_body.size())
        return -1;
    const qint64 n = std::min(maxSize, m_body.size() - m_offset);
    std::memcpy(data, m_body.constData() + m_offset, size_t(n));
    m_offset += n;
    return n;
}
