#pragma once
// One advert as data: its caption ("ai_name"), picture address ("ai_path") and link
// ("ad_link", the advertised course's id). Taking an advert fetches its picture, which is
// announced through sendPixmap() once it is decoded.

#include <QJsonObject>
#include <QObject>
#include <QPixmap>
#include <QString>

class PictureDecoder;
class PostDataUrlencoded;
class QNetworkReply;

class TrunsMedia : public QObject
{
    Q_OBJECT
public:
    explicit TrunsMedia(QObject* parent = nullptr);
    ~TrunsMedia() override;

    void setJsonObj(const QJsonObject& advert);
    // The size of the label that shows the picture: it is decoded to that size.
    void setShownSize(const QSize& size);
    // Forgets the advert (caption, picture address and link empty, no picture).
    void clear();

    QString name() const { return m_name; }
    QString path() const { return m_path; }
    QString link() const { return m_link; }
    QPixmap pixmap() const { return m_pixmap; }
    bool hasAdvert() const { return m_hasAdvert; }

signals:
    void sendPixmap(QPixmap pixmap);

public slots:
    virtual void slotPostFinished(QNetworkReply* reply);

private:
    PostDataUrlencoded* m_postImg;
    PictureDecoder* m_pictureDecoder;
    QPixmap m_pixmap;
    QString m_name;
    QString m_path;
    QString m_link;
    bool m_hasAdvert = false;
};
