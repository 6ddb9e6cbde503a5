#pragma once
// The demo platform server started in-process for a test, on an ephemeral port of 127.0.0.1,
// with the seed of the source tree and a media cache shared by the whole build. Every
// password, token and stream key it knows or issues is registered with the message guard.
//
//   DemoPlatformFixture m_demo;            // member of the test object
//   QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));   // in initTestCase()
//   settings.setValue("HttpServer", m_demo.baseUrl());
//   m_demo.server().setFault("/user/main/login", {demo::Fault::CodeNumber});

#include "platformserver.h"

#include <QString>

class DemoPlatformFixture {
public:
    DemoPlatformFixture();
    ~DemoPlatformFixture();

    // Starts the server (a second call does nothing); the RTMP relay is $ORVANTO_RTMP_BASE.
    bool start();
    QString errorString() const;

    demo::PlatformServer& server();
    QString baseUrl() const;        // the client's HttpServer
    QString serviceHostUrl() const; // the client's ServiceHost
    QString caBundlePath() const;   // the client's UpdateTrustStore
    demo::Credentials student() const;
    demo::Credentials teacher() const;

    // Fresh state between tests: no faults, no recorded requests.
    void reset();

    // For a check that nothing was sent: lets what the client has queued reach the server.
    // The posted events are delivered (a click's queued slot runs and starts its request),
    // then a request of the fixture's own goes to the server and its reply comes back, twice,
    // with the event loop running; a request the client started before is received first.
    // Returns false when the server did not answer.
    bool settle();
    // What the server received, without the requests of settle().
    QList<demo::RecordedRequest> requests() const;

private:
    demo::PlatformServer m_server;
    bool m_started = false;
};
