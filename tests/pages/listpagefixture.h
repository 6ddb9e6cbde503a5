#pragma once
// What the list-page suites share besides pagetestsupport.h: a page shown in a window of its
// own, the requests the server received, and the loopback server with one fixed reply
// (cannedserver.h) for replies the platform never sends.

#include "cannedserver.h"
#include "demoplatformfixture.h"
#include "mainWidget/listpagebase.h"
#include "pagetestsupport.h"
#include "testsupport.h"

#include <QGridLayout>

#include <memory>

namespace pagetest {

// The requests of one path received so far, waiting until at least `count` have arrived.
inline QList<demo::RecordedRequest> waitRequests(DemoPlatformFixture& demo, const QString& path, int count)
{
    QList<demo::RecordedRequest> got;
    for (int i = 0; i < 300; ++i) {
        got = demo.server().requests(path);
        if (got.size() >= count)
            break;
        QTest::qWait(50);
    }
    return got;
}

// A top-level window holding one page, as the main window's scroll-area contents hold it.
struct PageWindow
{
    QWidget window;
    ListPageBase* page = nullptr;

    template <class Page>
    Page* make()
    {
        auto* layout = new QGridLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* typed = new Page(&window);
        layout->addWidget(typed, 0, 0);
        page = typed;
        window.resize(1300, 900);
        return typed;
    }
};

} // namespace pagetest
