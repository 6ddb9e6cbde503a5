#include "mywebpage.h"

#include <QMessageBox>

MyWebPage::MyWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}

MyWebPage::~MyWebPage() = default;

void MyWebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    Q_UNUSED(securityOrigin)
    // The page waits in the box's own loop until it is closed.
    QMessageBox::information(view(), QStringLiteral("Alert"), msg, QMessageBox::Ok);
}
