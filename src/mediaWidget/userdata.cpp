/*
 * Keeps the signed-in user's session in one process-wide object. setJsonObject starts the avatar
 * fetch and copies the login fields and the token. The avatar reply goes to a PictureDecoder,
 * which stores the decoded picture and emits avatarChanged. The token also feeds PostDataJson
 * through the token source installed in the constructor.
 */
#include "userdata.h"

#include "constants.h"
#include "logprefix.h"
#include "picture/picturedecoder.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"

#include <QNetworkReply>

UserData* UserData::s_instance = nullptr;

UserData* UserData::getInstance()
{
    // The object is built lazily on the first call, with no Qt parent.
    if (!s_instance)
        s_instance = new UserData(nullptr);
    return s_instance;
}

UserData::UserData(QObject* parent)
    : QObject(parent)
    , m_userPixmap(new QPixmap)
    , m_avatarRequest(new PostDataUrlencoded)
    , m_avatarDecoder(new PictureDecoder(this))
{
    m_avatarRequest->setParent(this);
    // The personal centre's avatar (120 x 120) is the largest place it shows; the top bar's is
    // a scaled copy.
    m_avatarDecoder->setShownSize(QSize(120, 120));
    // The lambda reads the token at each call, so a later login changes the token sent without
    // reinstalling the source.
    PostDataJson::setTokenSource([] { return UserData::getInstance()->m_token; });
    connect(m_avatarRequest, &PostDataUrlencoded::postJsonFinished, this, &UserData::slotPostFinished);
    // A failed load keeps the previous picture.
    connect(m_avatarDecoder, &PictureDecoder::decoded, this, [this](const QPixmap& picture) {
        *m_userPixmap = picture;
        emit avatarChanged(*m_userPixmap);
    });
}

UserData::~UserData()
{
    // The pixmap is held by raw pointer and owned here; the request and the decoder go with their
    // Qt parent.
    delete m_userPixmap;
}

void UserData::setJsonObject(const QJsonObject& data)
{
    // The avatar fetch goes out before the other fields are read.
    setUserImg(data.value(KEY_USER_AVATAR).toString());

    m_userPhone = data.value(KEY_USER_PHONE).toString();
    m_smName = data.value(KEY_SM_NAME).toString();
    m_cmName = data.value(KEY_CM_NAME).toString();
    m_userRoleId = data.value(KEY_USER_ROLE_ID).toString();
    m_userId = data.value(KEY_USER_ID).toString();
    m_userName = data.value(KEY_USER_NAME).toString();
    m_userRealname = data.value(KEY_USER_REALNAME).toString();
    m_token = data.value(KEY_TOKEN).toString();

    // Any role id other than 20 or 22, an empty one included, sets the flag.
    if (m_userRoleId != QLatin1String("20") && m_userRoleId != QLatin1String("22"))
        m_roleFlag = true;

    // The values are personal data (phone number, names, school) or the token: names only.
    LOG_DEBUG << data.keys();
    LOG_DEBUG << m_token.size();
}

void UserData::setUserImg(const QString& url)
{
    m_userImg = url;
    m_avatarRequest->m_url = url;
    m_avatarRequest->m_data = QByteArray();
    m_avatarRequest->start();
}

void UserData::slotPostFinished(QNetworkReply* reply)
{
    m_avatarDecoder->take(reply);
}
