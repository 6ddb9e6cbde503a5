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
    // The page waits in the box's own loop until it is closed. The page's words are shown as
    // they are: read as markup they could load pictures from anywhere.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Alert"), msg, QMessageBox::Ok, view());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
