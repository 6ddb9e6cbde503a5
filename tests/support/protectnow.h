#pragma once
// The data protection's calls, waited for: the result, or a failure saying that none came
// within 30 s. Each waits in the event loop, as the client would.

#include "platform/dataprotection.h"

#include <QObject>
#include <QTest>

namespace orvanto::test {

inline platform::ProtectedData waitForProtection(
    void (*call)(const QByteArray&, QObject*, platform::ProtectedDataHandler), const QByteArray& bytes)
{
    bool answered = false;
    platform::ProtectedData result;
    QObject context;
    call(bytes, &context, [&](const platform::ProtectedData& data) {
        answered = true;
        result = data;
    });
    // Never from within the call.
    if (answered)
        return platform::ProtectedData{false, {}, QStringLiteral("answered before the call returned"), {}};
    if (!QTest::qWaitFor([&] { return answered; }, 30000))
        return platform::ProtectedData{false, {}, QStringLiteral("no answer within 30 s"), {}};
    return result;
}

inline platform::ProtectedData protectNow(const QByteArray& plain)
{
    return waitForProtection(&platform::protectData, plain);
}

inline platform::ProtectedData unprotectNow(const QByteArray& blob)
{
    return waitForProtection(&platform::unprotectData, blob);
}

} // namespace orvanto::test
