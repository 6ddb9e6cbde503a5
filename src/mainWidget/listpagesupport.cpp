#include "listpagesupport.h"

#include "basemainwid.h"
#include "constants.h"
#include "mainwindow.h"
#include "postdatajson.h"
#include "settingdata.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <algorithm>

void ListPageSupport::post(PostDataJson* request, const QString& path, const QJsonObject& body)
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    request->m_url = SettingData::getInstance().getHttpServer() + path;
    request->m_data = QJsonDocument(body).toJson();
    request->start();
}

void ListPageSupport::finished(QNetworkReply* reply)
{
    QApplication::restoreOverrideCursor();
    if (reply)
        reply->deleteLater();
}

QJsonObject ListPageSupport::listBody(const baseMainWid* page)
{
    QJsonObject body;
    body.insert(QStringLiteral("page"), page->m_pageNow);
    body.insert(QStringLiteral("limit"), PAGE_SIZE);
    return body;
}

bool ListPageSupport::readListReply(baseMainWid* page, QNetworkReply* reply)
{
    QJsonObject data;
    const bool ok = reply && PostDataJson::envelopeData(reply, &data);
    finished(reply);
    if (!ok)
        return false;
    const int pageNow = data.value(KEY_PAGE_NOW).toInt();
    const int totalPage = data.value(KEY_TOTAL_PAGE).toInt();
    page->m_pageNow = QString::number(pageNow);
    page->m_totalPage = QString::number(totalPage);
    page->m_totalRows = data.value(KEY_TOTAL_ROWS).toString();
    page->m_pageData = data.value(KEY_PAGE_DATA).toArray();
    page->showPagerFor(totalPage, pageNow);
    return true;
}

void ListPageSupport::fitHeight(QWidget* page, const QWidget* grid)
{
    const auto widgets = QApplication::allWidgets();
    const auto it = std::find_if(widgets.cbegin(), widgets.cend(),
                                 [](QWidget* w) { return qobject_cast<MainWindow*>(w) != nullptr; });
    if (it == widgets.cend())
        return;
    int height = (*it)->height() - 66;
    if (grid)
        height = std::max(height, grid->y() + grid->height() + 50);
    page->setFixedHeight(height);
}
