#pragma once
// Embedded web page whose JavaScript alerts are shown as information boxes titled "Alert".

#include <QWebEnginePage>

class MyWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    MyWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~MyWebPage() override;

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
};
