#pragma once
// The fixture of a page suite whose tests each start signed in as the seeded student: the
// demo platform started once (message guard, the client's server), then before each test the
// platform's state reset and the student signed in, and after each test the released widgets
// gone and no override cursor left. A suite derives from it and includes
// "moc_signedinpagesuite.cpp" once.

#include "demoplatformfixture.h"
#include "pagetestsupport.h"
#include "settingdata.h"

#include <QObject>
#include <QtTest>

class SignedInPageSuite : public QObject
{
    Q_OBJECT
protected:
    DemoPlatformFixture m_demo;

private slots:
    void initTestCase() { QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString())); }
    void init()
    {
        // a test may have pointed the client elsewhere
        SettingData::getInstance().setHttpServer(m_demo.baseUrl());
        m_demo.reset();
        QVERIFY(pages::signIn(m_demo.student()));
    }
    void cleanup() { pages::settle(); }
};
