#pragma once
// Test support of every suite, without widgets (the widget suites add widgetsupport.h):
//  - a private HOME and XDG folders per test process (made before the application object),
//  - a message guard that fails the run when a registered secret (token, password, stream
//    key) or a failed signal/slot connection shows up in the debug output,
//  - the end of the run, where every sanitizer report fails the suite,
//  - the test main, with the application object of the suite's layer.

#include <QString>
#include <QStringList>
#include <QtTest>

class QProcess;

namespace orvanto::test {

// Makes the private HOME/XDG folders and sets the environment. Called by ORVANTO_TEST_MAIN.
void prepareEnvironment();
QString homeDir();

// Installs the guard on top of QtTest's own handler; call it first in initTestCase().
void installGuard();
// Text that must never appear in the debug output (ignored when shorter than 4 characters).
void addSecret(const QString& secret);
// Messages seen by the guard since the last call (for tests that check log lines).
QStringList takeMessages();
// Number of guard violations so far; the run fails when this is not 0 at the end.
int violations();
// The end of the run: exits with 0 when the guard saw nothing bad and was installed, no
// override cursor is left (overrideCursorLeft, which a suite with a GUI application reads),
// every test passed and, in a sanitizer build, no sanitizer made a report (the leak check
// runs here, as exit would have run it); does not return.
[[noreturn]] int finish(int qtestResult, bool overrideCursorLeft = false);

// Path of a program the build made (for example the demo platform server).
QString binaryDir();
QString sourceDir();

// Pushes a live test stream (testsrc2 320x240, with a 440 Hz tone when withAudio) to an RTMP
// url for the given seconds and waits until the relay offers it. stopRtmpPush ends it.
bool startRtmpPush(QProcess& push, const QString& url, bool withAudio, int seconds = 20);
void stopRtmpPush(QProcess& push);

// The sorted codec names ffprobe finds in a stream, asked again until the answer is `expected`
// or timeoutMs have passed (a stream that is just starting may show one of its streams only).
// The event loop runs meanwhile. Returns the last answer.
QStringList probeStream(const QString& url, const QStringList& expected, int timeoutMs = 30000);

// Runs a tool and waits; returns its exit code (-1 when it could not start).
int runTool(const QString& program, const QStringList& args, int timeoutMs = 120000,
            QByteArray* output = nullptr);

} // namespace orvanto::test

// The application object follows what the suite links, as with QTEST_MAIN: QApplication
// where the suite's layer has widgets, QGuiApplication where it has the GUI module only,
// QCoreApplication otherwise.
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define ORVANTO_TEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define ORVANTO_TEST_APPLICATION QGuiApplication
#else
#include <QCoreApplication>
#define ORVANTO_TEST_APPLICATION QCoreApplication
#endif

#if defined(QT_GUI_LIB)
#define ORVANTO_TEST_OVERRIDE_CURSOR_LEFT() (QGuiApplication::overrideCursor() != nullptr)
#else
#define ORVANTO_TEST_OVERRIDE_CURSOR_LEFT() false
#endif

// The test object is destroyed (its fixtures end what they started) before finish() reports;
// finish() then ends the process without the exit-time teardown (see testsupport.cpp).
#define ORVANTO_TEST_MAIN(TestObject)                                    \
    int main(int argc, char** argv)                                      \
    {                                                                    \
        ::orvanto::test::prepareEnvironment();                           \
        ORVANTO_TEST_APPLICATION app(argc, argv);                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                         \
        int result = 0;                                                  \
        {                                                                \
            TestObject tc;                                               \
            QTEST_SET_MAIN_SOURCE_PATH                                   \
            result = QTest::qExec(&tc, argc, argv);                      \
        }                                                                \
        return ::orvanto::test::finish(result, ORVANTO_TEST_OVERRIDE_CURSOR_LEFT()); \
    }
