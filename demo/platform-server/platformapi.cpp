#include "platformapi.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace demo {

namespace {

QJsonObject success(const QJsonObject& data = QJsonObject())
{
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("1")}, {QStringLiteral("data"), data}};
}

QJsonObject failure(const QString& msg)
{
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("0")}, {QStringLiteral("msg"), msg}};
}

// Body values are strings; the family category may come as a number.
QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return QString();
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* rng = QRandomGenerator::system();
    for (char& c : raw)
        c = char(rng->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QByteArray htmlPage(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body)
        .toUtf8();
}

bool readJson(const QString& path, QJsonDocument* doc, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QJsonParseError pe;
    *doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (doc->isNull()) {
        *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return false;
    }
    return true;
}

const QString kLive = QStringLiteral("live");
const QString kDemand = QStringLiteral("demand");
const QString kMicro = QStringLiteral("micro");
const QString kFamily = QStringLiteral("family");
const QString kTraining = QStringLiteral("training");

} // namespace

bool PlatformApi::load(const QString& seedDir, QString* error)
{
    QJsonDocument users, courses, adverts;
    if (!readJson(seedDir + QStringLiteral("/users.json"), &users, error)
        || !readJson(seedDir + QStringLiteral("/courses.json"), &courses, error)
        || !readJson(seedDir + QStringLiteral("/adverts.json"), &adverts, error))
        return false;

    QMutexLocker lock(&m_mutex);
    m_users.clear();
    for (const QJsonValue& v : users.array()) {
        const QJsonObject o = v.toObject();
        User u;
        u.cred = {text(o, "user_id"),    text(o, "user_name"),  text(o, "user_password"),
                  text(o, "user_realname"), text(o, "user_phone"), text(o, "user_role_id")};
        u.smName = text(o, "sm_name");
        u.cmName = text(o, "cm_name");
        u.avatar = o.value(QLatin1String("avatar")).toInt(1);
        m_users << u;
    }
    m_courses.clear();
    for (const QJsonValue& v : courses.array()) {
        const QJsonObject o = v.toObject();
        Course c;
        c.kind = text(o, "kind");
        c.id = text(o, "id");
        c.subject = text(o, "subject");
        c.title = text(o, "title");
        c.abstract = text(o, "abstract");
        c.teacher = text(o, "teacher");
        c.teacherUser = text(o, "teacher_user");
        c.count = text(o, "count");
        c.examId = text(o, "exam_id");
        c.video = text(o, "video");
        c.openStatus = text(o, "open_status");
        c.chooseStatus = text(o, "choose_status");
        c.day = text(o, "day");
        c.cate = text(o, "cate");
        c.created = qint64(o.value(QLatin1String("created")).toDouble());
        c.cover = o.value(QLatin1String("cover")).toInt(1);
        if (c.kind == kLive || c.kind == kTraining)
            c.streamKey = randomHex(8);
        m_courses << c;
    }
    m_adverts.clear();
    const QJsonObject ads = adverts.object();
    for (auto it = ads.begin(); it != ads.end(); ++it)
        m_adverts.insert(it.key(), it.value().toArray());
    if (m_users.isEmpty() || m_courses.isEmpty()) {
        *error = QStringLiteral("the seed in %1 holds no users or no courses").arg(seedDir);
        return false;
    }
    return true;
}

void PlatformApi::setUrls(const QString& baseUrl, const QString& rtmpBase)
{
    QMutexLocker lock(&m_mutex);
    m_baseUrl = baseUrl;
    m_rtmpBase = rtmpBase;
}

std::optional<QJsonObject> PlatformApi::call(const QString& path, const QUrlQuery& query,
                                             const QJsonObject& body)
{
    QMutexLocker lock(&m_mutex);
    // Calls made before anyone is signed in.
    if (path == QLatin1String("/user/main/login"))
        return login(body);
    if (path == QLatin1String("/sms/main/send"))
        return sendSms(body);
    if (path == QLatin1String("/user/main/add"))
        return registerUser(body);
    if (path == QLatin1String("/user/main/reset_password"))
        return resetPassword(body);

    static const QStringList known = {
        QStringLiteral("/user/main/reset_my_password"), QStringLiteral("/live/course/index"),
        QStringLiteral("/demand/course/index"),         QStringLiteral("/micro/course/index"),
        QStringLiteral("/home/edu/index"),              QStringLiteral("/search/lesson/index"),
        QStringLiteral("/teaching/"),                   QStringLiteral("/live/choose/add"),
        QStringLiteral("/ad/info/index"),               QStringLiteral("/live/session/index"),
        QStringLiteral("/update_pc")};
    static const QList<QPair<QString, QString>> details = {
        {QStringLiteral("/live/course/detail/"), kLive},
        {QStringLiteral("/demand/course/detail/"), kDemand},
        {QStringLiteral("/micro/course/detail/"), kMicro},
        {QStringLiteral("/home/edu/detail/"), kFamily}};
    QString detailKind, detailId;
    for (const auto& d : details) {
        if (path.startsWith(d.first)) {
            detailKind = d.second;
            detailId = path.mid(d.first.size());
        }
    }
    if (detailKind.isEmpty() && !known.contains(path))
        return std::nullopt;

    const User* user = userForToken(text(body, "token"));
    if (!user)
        return failure(QStringLiteral("invalid token"));
    if (!detailKind.isEmpty())
        return detail(*user, detailKind, detailId);
    if (path == QLatin1String("/user/main/reset_my_password"))
        return changePassword(*user, body);
    if (path == QLatin1String("/live/course/index"))
        return list(kLive, QStringLiteral("lc_"), body);
    if (path == QLatin1String("/demand/course/index"))
        return list(kDemand, QStringLiteral("dc_"), body);
    if (path == QLatin1String("/micro/course/index"))
        return list(kMicro, QStringLiteral("mc_"), body);
    if (path == QLatin1String("/home/edu/index"))
        return list(kFamily, QStringLiteral("he_"), body);
    if (path == QLatin1String("/search/lesson/index"))
        return search(body);
    if (path == QLatin1String("/teaching/"))
        return teaching(*user, body);
    if (path == QLatin1String("/live/choose/add"))
        return book(body);
    if (path == QLatin1String("/ad/info/index"))
        return adverts(query.queryItemValue(QStringLiteral("id")));
    if (path == QLatin1String("/live/session/index"))
        return session(*user, body);
    return updateOffer();
}

QJsonObject PlatformApi::login(const QJsonObject& body)
{
    const User* u = userByName(text(body, "user_name"));
    if (!u || u->cred.password.isEmpty() || u->cred.password != text(body, "user_password"))
        return failure(QStringLiteral("wrong user name or password"));
    const QString token = randomHex(16);
    m_tokens.insert(token, u->cred.userId);
    announce(token);
    return success(QJsonObject{
        {QStringLiteral("user_avatar"), mediaUrl(QStringLiteral("avatar-%1.png").arg(u->avatar))},
        {QStringLiteral("user_phone"), u->cred.phone},
        {QStringLiteral("sm_name"), u->smName},
        {QStringLiteral("cm_name"), u->cmName},
        {QStringLiteral("user_role_id"), u->cred.roleId},
        {QStringLiteral("user_id"), u->cred.userId},
        {QStringLiteral("user_name"), u->cred.userName},
        {QStringLiteral("user_realname"), u->cred.realName},
        {QStringLiteral("token"), token}});
}

QJsonObject PlatformApi::sendSms(const QJsonObject& body)
{
    const QString phone = text(body.value(QLatin1String("sms_main")).toObject(), "sms_phone");
    static const QRegularExpression phoneRule(QStringLiteral("^1\\d{10}$"));
    if (!phoneRule.match(phone).hasMatch())
        return failure(QStringLiteral("invalid phone number"));
    const QString id = QStringLiteral("sms") + randomHex(6);
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6,
                                                  10, QLatin1Char('0'));
    m_sms.insert(id, Sms{phone, code, QDateTime::currentDateTimeUtc().addSecs(m_smsLifetime)});
    m_lastCode.insert(phone, code);
    if (m_smsListener)
        m_smsListener(phone, code);
    return success(QJsonObject{{QStringLiteral("sms_id"), id}});
}

bool PlatformApi::takeSmsCode(const QJsonObject& smsMain, const QString& phone)
{
    const auto it = m_sms.find(text(smsMain, "sms_id"));
    if (it == m_sms.end())
        return false;
    const bool valid = it->phone == phone && it->code == text(smsMain, "sms_code")
                       && QDateTime::currentDateTimeUtc() < it->expires;
    if (valid)
        m_sms.erase(it); // a code serves once
    return valid;
}

QJsonObject PlatformApi::registerUser(const QJsonObject& body)
{
    const QJsonObject um = body.value(QLatin1String("user_main")).toObject();
    const QString name = text(um, "user_name");
    const QString phone = text(um, "user_phone");
    const QString password = text(um, "user_password");
    if (name.isEmpty() || password.isEmpty())
        return failure(QStringLiteral("user name and password are required"));
    // A taken name must not use up the code.
    if (userByName(name))
        return failure(QStringLiteral("user name taken"));
    if (!takeSmsCode(body.value(QLatin1String("sms_main")).toObject(), phone))
        return failure(QStringLiteral("wrong or expired SMS code"));
    User u;
    int maxId = 0;
    for (const User& other : qAsConst(m_users))
        maxId = qMax(maxId, other.cred.userId.toInt());
    u.cred = {QString::number(maxId + 1), name, password, name, phone, QStringLiteral("20")};
    m_users << u;
    announce(password);
    return success();
}

QJsonObject PlatformApi::resetPassword(const QJsonObject& body)
{
    const QJsonObject um = body.value(QLatin1String("user_main")).toObject();
    const QString phone = text(um, "user_phone");
    const QString password = text(um, "user_password");
    if (password.isEmpty())
        return failure(QStringLiteral("password is required"));
    if (!takeSmsCode(body.value(QLatin1String("sms_main")).toObject(), phone))
        return failure(QStringLiteral("wrong or expired SMS code"));
    for (User& u : m_users) {
        if (u.cred.phone == phone) {
            u.cred.password = password;
            announce(password);
            return success();
        }
    }
    return failure(QStringLiteral("no account with this phone"));
}

QJsonObject PlatformApi::changePassword(const User& user, const QJsonObject& body)
{
    const QJsonObject um = body.value(QLatin1String("user_main")).toObject();
    const QString oldPassword = text(um, "user_password_old");
    const QString newPassword = text(um, "user_password_new");
    if (oldPassword != user.cred.password)
        return failure(QStringLiteral("wrong old password"));
    if (newPassword.isEmpty())
        return failure(QStringLiteral("new password is required"));
    userByName(user.cred.userName)->cred.password = newPassword;
    announce(newPassword);
    return success();
}

QJsonObject PlatformApi::courseRecord(const Course& c, const QString& p) const
{
    QJsonObject r{{p + QStringLiteral("title"), c.title},
                  {p + QStringLiteral("teacher"), c.teacher},
                  {QStringLiteral("create_dateline"), QString::number(c.created)},
                  {p + QStringLiteral("img"), mediaUrl(QStringLiteral("cover-%1.png").arg(c.cover))},
                  {p + QStringLiteral("video"), c.video.isEmpty() ? QString() : mediaUrl(c.video)},
                  {p + QStringLiteral("abstract"), c.abstract},
                  {p + QStringLiteral("id"), c.id},
                  {QStringLiteral("exam_id"), c.examId}};
    if (c.kind == kLive) {
        r.insert(p + QStringLiteral("choose_num"), c.count);
        r.insert(p + QStringLiteral("open_status"), c.openStatus);
        r.insert(p + QStringLiteral("choose_status"), c.chooseStatus);
    } else {
        r.insert(p + QStringLiteral("demand_num"), c.count);
    }
    return r;
}

QJsonObject PlatformApi::pageOf(const QVector<const Course*>& rows, const QJsonObject& body,
                                const std::function<QJsonObject(const Course&)>& record) const
{
    const int page = qMax(1, text(body, "page").toInt());
    int limit = text(body, "limit").toInt();
    if (limit <= 0 || limit > 100)
        limit = 12;
    const int total = rows.size();
    QJsonArray pageData;
    for (int i = (page - 1) * limit; i >= 0 && i < total && i < page * limit; ++i)
        pageData.append(record(*rows.at(i)));
    return success(QJsonObject{{QStringLiteral("page_now"), page},
                               {QStringLiteral("total_page"), (total + limit - 1) / limit},
                               {QStringLiteral("total_rows"), QString::number(total)},
                               {QStringLiteral("page_data"), pageData}});
}

QJsonObject PlatformApi::list(const QString& kind, const QString& prefix, const QJsonObject& body)
{
    const QString keyword = text(body, "keyword");
    const QString subject = text(body, (prefix + QStringLiteral("subject_id")).toLatin1().constData());
    const QString cate = text(body, "he_cate_id");
    QVector<const Course*> rows;
    for (const Course& c : qAsConst(m_courses)) {
        if (c.kind == kind && (keyword.isEmpty() || c.title.contains(keyword))
            && (subject.isEmpty() || c.subject == subject) && (cate.isEmpty() || c.cate == cate))
            rows << &c;
    }
    return pageOf(rows, body, [&](const Course& c) { return courseRecord(c, prefix); });
}

QJsonObject PlatformApi::search(const QJsonObject& body)
{
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("1"), kLive}, {QStringLiteral("2"), kDemand},
        {QStringLiteral("3"), kMicro}, {QStringLiteral("4"), kFamily}};
    const QString type = text(body, "sl_key_type");
    const QString keyword = text(body, "keyword");
    QVector<const Course*> rows;
    for (const Course& c : qAsConst(m_courses)) {
        const QString cType = kinds.key(c.kind);
        if (!cType.isEmpty() && (type == cType || !kinds.contains(type))
            && (keyword.isEmpty() || c.title.contains(keyword)))
            rows << &c;
    }
    return pageOf(rows, body, [&](const Course& c) {
        QJsonObject hit = plainRecord(c);
        hit.insert(QStringLiteral("sl_key_type"), kinds.key(c.kind));
        return hit;
    });
}

QJsonObject PlatformApi::plainRecord(const Course& c) const
{
    QJsonObject r = courseRecord(c, QString());
    r.insert(QStringLiteral("demand_num"), c.count);
    return r;
}

QJsonObject PlatformApi::withPlainKeys(QJsonObject data, const Course& c) const
{
    // A search hit opens its course through this same reply and reads these keys without prefix
    // ("teacher" stays out: in a live reply it is the push-address object).
    static const char* const keys[] = {"title", "img", "abstract", "video", "demand_num", "id"};
    const QJsonObject plain = plainRecord(c);
    for (const char* key : keys)
        data.insert(QLatin1String(key), plain.value(QLatin1String(key)));
    return data;
}

QJsonObject PlatformApi::teaching(const User& user, const QJsonObject& body)
{
    if (text(body, "mod") != QLatin1String("teaching")
        || text(body, "action") != QLatin1String("schedule"))
        return failure(QStringLiteral("unknown module"));
    const QString what = text(body, "do");
    if (what == QLatin1String("detail")) {
        const Course* c = findCourse(kTraining, text(body, "id"));
        if (!c)
            return failure(QStringLiteral("no such entry"));
        QJsonObject data = liveDetail(user, *c);
        data.insert(QStringLiteral("ts_teacher_user_name"), c->teacherUser);
        return success(data);
    }
    if (what != QLatin1String("index"))
        return failure(QStringLiteral("unknown action"));
    const QString keyword = text(body, "keyword");
    QVector<const Course*> rows;
    for (const Course& c : qAsConst(m_courses)) {
        if (c.kind == kTraining && (keyword.isEmpty() || c.title.contains(keyword)))
            rows << &c;
    }
    return pageOf(rows, body, [&](const Course& c) {
        return QJsonObject{
            {QStringLiteral("ts_title"), c.title},
            {QStringLiteral("ts_teacher"), c.teacher},
            {QStringLiteral("ts_day"), c.day},
            {QStringLiteral("ts_img"), mediaUrl(QStringLiteral("cover-%1.png").arg(c.cover))},
            {QStringLiteral("ts_id"), c.id}};
    });
}

QJsonObject PlatformApi::liveDetail(const User& user, const Course& c) const
{
    const QString stream = (c.kind == kLive ? QStringLiteral("lc") : QStringLiteral("ts")) + c.id;
    const QString desktop = rtmp(stream + QStringLiteral("_desktop"));
    const QString camera = rtmp(stream + QStringLiteral("_camera"));
    const QJsonObject quality{{QStringLiteral("desktop"), desktop}, {QStringLiteral("camera"), camera}};
    QJsonObject data{
        {QStringLiteral("lc_title"), c.title},
        {QStringLiteral("lc_img"), mediaUrl(QStringLiteral("cover-%1.png").arg(c.cover))},
        {QStringLiteral("lc_abstract"), c.abstract},
        {QStringLiteral("lc_choose_num"), c.count},
        {QStringLiteral("exam_id"), c.examId},
        {QStringLiteral("lc_id"), c.id},
        {QStringLiteral("student"), QJsonObject{{QStringLiteral("high"), quality},
                                                {QStringLiteral("medium"), quality},
                                                {QStringLiteral("low"), quality}}}};
    const User* teacher = nullptr;
    for (const User& u : m_users) {
        if (u.cred.userName == c.teacherUser)
            teacher = &u;
    }
    data.insert(QStringLiteral("lc_teacher_user_id"), teacher ? teacher->cred.userId : QString());
    // Push addresses carry the stream key: only the course's own teacher gets them.
    if (teacher && teacher->cred.userId == user.cred.userId) {
        data.insert(QStringLiteral("teacher"),
                    QJsonObject{{QStringLiteral("desktop"), rtmp(stream + QStringLiteral("_desktop"), c.streamKey)},
                                {QStringLiteral("camera"), rtmp(stream + QStringLiteral("_camera"), c.streamKey)}});
    }
    return data;
}

QJsonObject PlatformApi::detail(const User& user, const QString& kind, const QString& id)
{
    const Course* c = findCourse(kind, id);
    if (!c)
        return failure(QStringLiteral("no such course"));
    if (kind == kLive)
        return success(withPlainKeys(liveDetail(user, *c), *c));
    static const QHash<QString, QString> prefixes = {
        {kDemand, QStringLiteral("dc_")}, {kMicro, QStringLiteral("mc_")}, {kFamily, QStringLiteral("he_")}};
    return success(withPlainKeys(courseRecord(*c, prefixes.value(kind)), *c));
}

QJsonObject PlatformApi::book(const QJsonObject& body)
{
    const QString id = text(body.value(QLatin1String("live_choose")).toObject(), "lc_lc_id");
    Course* c = const_cast<Course*>(findCourse(kLive, id));
    if (!c)
        return failure(QStringLiteral("no such course"));
    c->count = QString::number(c->count.toInt() + 1);
    return success();
}

QJsonObject PlatformApi::adverts(const QString& id)
{
    if (!m_adverts.contains(id))
        return failure(QStringLiteral("no such advert position"));
    QJsonArray items;
    for (const QJsonValue& v : m_adverts.value(id)) {
        const QJsonObject o = v.toObject();
        items.append(QJsonObject{
            {QStringLiteral("ai_name"), o.value(QLatin1String("ai_name")).toString()},
            {QStringLiteral("ai_path"),
             mediaUrl(QStringLiteral("advert-%1.png").arg(o.value(QLatin1String("picture")).toInt(1)))},
            {QStringLiteral("ad_link"), o.value(QLatin1String("ad_link")).toString()}});
    }
    return success(QJsonObject{{QStringLiteral("page_now"), QStringLiteral("1")},
                               {QStringLiteral("total_page"), QStringLiteral("1")},
                               {QStringLiteral("total_rows"), QString::number(items.size())},
                               {QStringLiteral("page_data"), items}});
}

QJsonObject PlatformApi::session(const User& user, const QJsonObject& body)
{
    const QString id = text(body, "lc_id");
    if (!findCourse(kLive, id))
        return failure(QStringLiteral("no such course"));
    static const QList<QPair<QString, QString>> roles = {
        {QStringLiteral("master_teacher"), QStringLiteral("demo_teacher")},
        {QStringLiteral("slave_teacher1"), QStringLiteral("demo_teacher2")},
        {QStringLiteral("slave_teacher2"), QStringLiteral("demo_teacher3")}};
    QJsonObject data;
    for (const auto& role : roles) {
        const QString stream = QStringLiteral("session%1_%2").arg(id, role.first);
        QString& key = m_sessionKeys[id + QLatin1Char('/') + role.first];
        if (key.isEmpty()) {
            key = randomHex(8);
            announce(key);
        }
        // Each teacher gets only the push address of the own role.
        const bool own = user.cred.userName == role.second;
        data.insert(role.first, QJsonObject{{QStringLiteral("push"), own ? rtmp(stream, key) : QString()},
                                            {QStringLiteral("pull"), rtmp(stream)}});
    }
    return success(data);
}

QJsonObject PlatformApi::updateOffer() const
{
    return success(QJsonObject{{QStringLiteral("version"), m_updateVersion},
                               {QStringLiteral("url"), m_baseUrl + QStringLiteral("/update/") + m_updatePackage}});
}

std::optional<PlatformApi::Page> PlatformApi::page(const QString& path, const QUrlQuery& query)
{
    QMutexLocker lock(&m_mutex);
    const auto value = [&](const char* key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toHtmlEscaped();
    };
    if (path == QLatin1String("/live_exam/addon.php")) {
        return Page{200, htmlPage(QStringLiteral("课程作业"),
                                  QStringLiteral("<p>pm_id: <span id=\"pm_id\">%1</span></p>"
                                                 "<p>stu_uid: <span id=\"stu_uid\">%2</span></p>")
                                      .arg(value("pm_id"), value("stu_uid")))};
    }
    struct TokenPage {
        const char* path;
        QString title;
        const char* key;
    };
    static const TokenPage pages[] = {
        {"/live_sns/mysns.php", QStringLiteral("个人空间"), "user_id"},
        {"/chat/room/chat", QStringLiteral("聊天室"), "room_id"},
        {"/kestrunevideolive/comment/comments.html", QStringLiteral("课程评论"), "id"}};
    for (const TokenPage& p : pages) {
        if (path != QLatin1String(p.path))
            continue;
        if (!userForToken(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)))
            return Page{403, htmlPage(QStringLiteral("登录已过期"), QString())};
        return Page{200, htmlPage(p.title, QStringLiteral("<p>%1: <span id=\"%1\">%2</span></p>")
                                               .arg(QLatin1String(p.key), value(p.key)))};
    }
    return std::nullopt;
}

const PlatformApi::Course* PlatformApi::findCourse(const QString& kind, const QString& id) const
{
    for (const Course& c : m_courses) {
        if (c.kind == kind && c.id == id)
            return &c;
    }
    return nullptr;
}

const PlatformApi::User* PlatformApi::userForToken(const QString& token) const
{
    const QString userId = m_tokens.value(token);
    for (const User& u : m_users) {
        if (!userId.isEmpty() && u.cred.userId == userId)
            return &u;
    }
    return nullptr;
}

PlatformApi::User* PlatformApi::userByName(const QString& name)
{
    for (User& u : m_users) {
        if (!name.isEmpty() && u.cred.userName == name)
            return &u;
    }
    return nullptr;
}

QString PlatformApi::mediaUrl(const QString& name) const
{
    return m_baseUrl + QStringLiteral("/media/") + name;
}

QString PlatformApi::rtmp(const QString& stream, const QString& key) const
{
    // The relay takes the stream name before '?'; the key travels as an argument.
    return m_rtmpBase + QLatin1Char('/') + stream + (key.isEmpty() ? QString() : QStringLiteral("?key=") + key);
}

void PlatformApi::announce(const QString& secret)
{
    if (m_secretListener)
        m_secretListener(secret);
}

QList<Credentials> PlatformApi::accounts() const
{
    QMutexLocker lock(&m_mutex);
    QList<Credentials> out;
    for (const User& u : m_users)
        out << u.cred;
    return out;
}

QStringList PlatformApi::secrets() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const User& u : m_users)
        out << u.cred.password;
    out << m_tokens.keys();
    for (const Course& c : m_courses) {
        if (!c.streamKey.isEmpty())
            out << c.streamKey;
    }
    out << m_sessionKeys.values();
    return out;
}

void PlatformApi::setSecretListener(SecretListener listener)
{
    QMutexLocker lock(&m_mutex);
    m_secretListener = std::move(listener);
}

void PlatformApi::setSmsListener(SmsListener listener)
{
    QMutexLocker lock(&m_mutex);
    m_smsListener = std::move(listener);
}

QString PlatformApi::lastSmsCode(const QString& phone) const
{
    QMutexLocker lock(&m_mutex);
    return m_lastCode.value(phone);
}

void PlatformApi::setSmsLifetime(int seconds)
{
    QMutexLocker lock(&m_mutex);
    m_smsLifetime = seconds;
}

void PlatformApi::setUpdateOffer(const QString& version, const QString& packageName)
{
    QMutexLocker lock(&m_mutex);
    m_updateVersion = version;
    m_updatePackage = packageName;
}

} // namespace demo
