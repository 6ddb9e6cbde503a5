#pragma once
// Helpers of the sign-in window and password-reset dialog suites.

#include "demoplatformfixture.h"
#include "testsupport.h"

#include "constants.h"
#include "platform/registry.h"
#include "settingdata.h"

#include <QElapsedTimer>
#include <QWidget>
#include <QtTest>

Q_DECLARE_METATYPE(demo::Fault::Kind)

namespace loginforms {

// A child of the form by object name; the names are the form's interface.
template <typename T>
T* child(QWidget& window, const char* name)
{
    T* w = window.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Nobody signed in before, no stored settings, the client talking to the demo server.
inline void freshStart(DemoPlatformFixture& fixture)
{
    platform::registry(REG_PATH).clear();
    SettingData::getInstance().setHttpServer(fixture.baseUrl());
    fixture.reset();
    orvanto::test::takeMessages();
}

inline void setFault(DemoPlatformFixture& fixture, const QString& path, demo::Fault::Kind kind)
{
    if (kind == demo::Fault::None)
        return;
    demo::Fault fault;
    fault.kind = kind;
    fault.delayMs = 2000; // a stalled reply frees its server thread soon
    fixture.server().setFault(path, fault);
}

// Waits for a debug line that holds text: how a reply that changes nothing visible is seen
// to have been handled.
inline bool waitForLogLine(const QString& text, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QString& line : orvanto::test::takeMessages())
            if (line.contains(text))
                return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace loginforms
