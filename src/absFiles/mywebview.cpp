/*
 * Makes web views with no context menu; usePrivatePage builds a fresh profile, sets a MyWebPage on
 * it, and only then hands the profile to its owner.
 */
#include "mywebview.h"

#include "mywebpage.h"

#include <QWebEngineProfile>

MyWebView::MyWebView(QWidget* parent)
    : QWebEngineView(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

MyWebView::~MyWebView() = default;

MyWebPage* MyWebView::usePrivatePage(QObject* owner, const QString& userAgent)
{
    auto* profile = new QWebEngineProfile(); // no storage name: off the record
    if (!userAgent.isEmpty())
        profile->setHttpUserAgent(userAgent);
    auto* page = new MyWebPage(profile, this);
    setPage(page);
    profile->setParent(owner ? owner : this);
    return page;
}
