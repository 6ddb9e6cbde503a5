#include "basemediawidget.h"

#include "detailsrecord.h"
#include "logprefix.h"
#include "postdatajson.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QNetworkReply>

BaseMediaWidget::BaseMediaWidget(QWidget* parent)
    : baseWidget(parent)
    , m_postDetail(new PostDataJson(PostDataJson::Call::Query))
{
    setStyleSheet(QStringLiteral("QWidget{background-color:white;border-image: url();border-top:0px solid;}"));
}

BaseMediaWidget::~BaseMediaWidget()
{
    // The card may go while its detail reply is being handled (the teacher's broadcast start
    // runs dialogs); the helper and its reply stay until that handling has unwound.
    m_postDetail->deleteLater();
}

void BaseMediaWidget::setDetailUrl(const QString& url)
{
    m_detailUrl = url;
    m_detailPath.clear();
    m_detailId.clear();
}

void BaseMediaWidget::setDetailTarget(const QString& path, const QString& courseId)
{
    m_detailPath = path;
    m_detailId = courseId;
    // detailUrl() builds the URL from these at the press.
    m_detailUrl.clear();
}

QString BaseMediaWidget::detailUrl() const
{
    return m_detailPath.isEmpty() ? m_detailUrl : DetailsRecord::detailUrl(m_detailPath, m_detailId);
}

void BaseMediaWidget::setRequestBody(const QJsonObject& body)
{
    m_requestBody = body;
}

bool BaseMediaWidget::startPostDetail()
{
    const QString url = detailUrl();
    if (url.isEmpty()) {
        LOG_DEBUG << "no course to open";
        return false;
    }
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_postDetail->m_url = url;
    m_postDetail->m_data = QJsonDocument(m_requestBody).toJson();
    m_postDetail->start();
    return true;
}

void BaseMediaWidget::slotPostUrlFinished(QNetworkReply* reply)
{
    Q_UNUSED(reply)
}

void BaseMediaWidget::mousePressEvent(QMouseEvent* event)
{
    startPostDetail();
    QWidget::mousePressEvent(event);
}
