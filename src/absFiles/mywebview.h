#pragma once
// Embedded web view without a context menu.

#include <QWebEngineView>

class MyWebPage;

class MyWebView : public QWebEngineView
{
public:
    explicit MyWebView(QWidget* parent = nullptr);
    ~MyWebView() override;

    // Gives the view a MyWebPage on a new off-the-record profile of its own. The profile
    // becomes a child of `owner` (the view itself or a widget that holds it) only now that
    // the view exists, so the owner frees the view and its page before the profile.
    // An empty userAgent keeps the engine's default.
    MyWebPage* usePrivatePage(QObject* owner, const QString& userAgent = QString());
};
