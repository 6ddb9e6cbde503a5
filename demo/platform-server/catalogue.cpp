/*
 * Holds the seed's courses and adverts and answers the course calls from them. list, search and
 * teaching filter courses into a vector of pointers and hand it to pageOf, which cuts one page and
 * builds each row through the record function its caller passes. Detail replies start from
 * courseRecord or liveDetail, and withPlainKeys adds unprefixed copies of some keys. Stream keys
 * are drawn when live and training courses load; session keys are drawn on the first request for
 * each course and role and then kept. liveDetail finds a course's teacher among the Accounts users
 * by user name.
 */
#include "catalogue.h"

#include "apijson.h"

namespace demo {

void Catalogue::load(const QJsonArray& courses, const QJsonObject& adverts)
{
    m_courses.clear();
    for (const QJsonValue& v : courses) {
        const QJsonObject o = v.toObject();
        Course c;
        c.kind = ApiJson::text(o, "kind");
        c.id = ApiJson::text(o, "id");
        c.subject = ApiJson::text(o, "subject");
        c.title = ApiJson::text(o, "title");
        c.abstract = ApiJson::text(o, "abstract");
        c.teacher = ApiJson::text(o, "teacher");
        c.teacherUser = ApiJson::text(o, "teacher_user");
        c.count = ApiJson::text(o, "count");
        c.examId = ApiJson::text(o, "exam_id");
        c.video = ApiJson::text(o, "video");
        c.openStatus = ApiJson::text(o, "open_status");
        c.chooseStatus = ApiJson::text(o, "choose_status");
        c.day = ApiJson::text(o, "day");
        c.cate = ApiJson::text(o, "cate");
        // JSON numbers are doubles, so the time is read as one and truncated; a missing value
        // gives 0.
        c.created = qint64(o.value(QLatin1String("created")).toDouble());
        // A missing or non-integer cover falls back to 1, which names cover-1.png.
        c.cover = o.value(QLatin1String("cover")).toInt(1);
        // Only live and training courses get a push key, drawn anew on each load, so push
        // addresses handed out before a reload carry the old key.
        if (c.kind == kLive || c.kind == kTraining)
            c.streamKey = ApiJson::randomHex(8);
        m_courses << c;
    }
    m_adverts.clear();
    // Each advert position id keeps its array of items; a value that is not an array is stored as
    // an empty one.
    for (auto it = adverts.begin(); it != adverts.end(); ++it)
        m_adverts.insert(it.key(), it.value().toArray());
}

QJsonObject Catalogue::courseRecord(const Course& c, const QString& p) const
{
    // All keys take the prefix except create_dateline and exam_id; a course without a video gets
    // an empty string, not a media address.
    QJsonObject r{{p + QStringLiteral("title"), c.title},
                  {p + QStringLiteral("teacher"), c.teacher},
                  {QStringLiteral("create_dateline"), QString::number(c.created)},
                  {p + QStringLiteral("img"), m_context.mediaUrl(QStringLiteral("cover-%1.png").arg(c.cover))},
                  {p + QStringLiteral("video"), c.video.isEmpty() ? QString() : m_context.mediaUrl(c.video)},
                  {p + QStringLiteral("abstract"), c.abstract},
                  {p + QStringLiteral("id"), c.id},
                  {QStringLiteral("exam_id"), c.examId}};
    // A live course reports its count as choose_num with both statuses; every other kind reports
    // it as demand_num.
    if (c.kind == kLive) {
        r.insert(p + QStringLiteral("choose_num"), c.count);
        r.insert(p + QStringLiteral("open_status"), c.openStatus);
        r.insert(p + QStringLiteral("choose_status"), c.chooseStatus);
    } else {
        r.insert(p + QStringLiteral("demand_num"), c.count);
    }
    return r;
}

QJsonObject Catalogue::pageOf(const QVector<const Course*>& rows, const QJsonObject& body,
                                const std::function<QJsonObject(const Course&)>& record) const
{
    // A limit outside 1..100, including a missing one that reads 0, becomes 12.
    int limit = ApiJson::text(body, "limit").toInt();
    if (limit <= 0 || limit > 100)
        limit = 12;
    const int total = rows.size();
    // Rounds up: 25 rows at 12 per page give 3 pages; no rows give 0 pages.
    const int totalPage = (total + limit - 1) / limit;
    // A page past the last is answered as the last page, and page_now says so.
    const int page = qBound(1, ApiJson::text(body, "page").toInt(), qMax(1, totalPage));
    QJsonArray pageData;
    // Page 3 of 25 rows at 12 per page covers index 24 only, since the loop also stops at total.
    for (int i = (page - 1) * limit; i < total && i < page * limit; ++i)
        pageData.append(record(*rows.at(i)));
    // total_rows goes out as a string while page_now and total_page are numbers.
    return ApiJson::success(QJsonObject{{QStringLiteral("page_now"), page},
                               {QStringLiteral("total_page"), totalPage},
                               {QStringLiteral("total_rows"), QString::number(total)},
                               {QStringLiteral("page_data"), pageData}});
}

QJsonObject Catalogue::list(const QString& kind, const QString& prefix, const QJsonObject& body) const
{
    const QString keyword = ApiJson::text(body, "keyword");
    // The subject filter's key takes the list prefix, e.g. "lc_subject_id" for "lc_", while the
    // category filter always reads he_cate_id.
    const QString subject = ApiJson::text(body, (prefix + QStringLiteral("subject_id")).toLatin1().constData());
    const QString cate = ApiJson::text(body, "he_cate_id");
    QVector<const Course*> rows;
    for (const Course& c : qAsConst(m_courses)) {
        // An empty filter matches every course; the keyword is a case-sensitive substring of the
        // title.
        if (c.kind == kind && (keyword.isEmpty() || c.title.contains(keyword))
            && (subject.isEmpty() || c.subject == subject) && (cate.isEmpty() || c.cate == cate))
            rows << &c;
    }
    return pageOf(rows, body, [&](const Course& c) { return courseRecord(c, prefix); });
}

QJsonObject Catalogue::search(const QJsonObject& body) const
{
    // Type codes of the four searchable kinds; training is not among them, so a training course
    // never appears in search.
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("1"), kLive}, {QStringLiteral("2"), kDemand},
        {QStringLiteral("3"), kMicro}, {QStringLiteral("4"), kFamily}};
    const QString type = ApiJson::text(body, "sl_key_type");
    const QString keyword = ApiJson::text(body, "keyword");
    QVector<const Course*> rows;
    for (const Course& c : qAsConst(m_courses)) {
        // Reverse lookup from kind to code; it is empty for a kind outside the table.
        const QString cType = kinds.key(c.kind);
        // A type that is not one of the four codes, including a missing one, searches all four
        // kinds.
        if (!cType.isEmpty() && (type == cType || !kinds.contains(type))
            && (keyword.isEmpty() || c.title.contains(keyword)))
            rows << &c;
    }
    return pageOf(rows, body, [&](const Course& c) {
        QJsonObject hit = plainRecord(c);
        // Each hit carries its type code back next to the unprefixed record.
        hit.insert(QStringLiteral("sl_key_type"), kinds.key(c.kind));
        return hit;
    });
}

QJsonObject Catalogue::plainRecord(const Course& c) const
{
    // Unprefixed record with demand_num added, so even a live course has demand_num here; for
    // other kinds this rewrites the same value.
    QJsonObject r = courseRecord(c, QString());
    r.insert(QStringLiteral("demand_num"), c.count);
    return r;
}

QJsonObject Catalogue::withPlainKeys(QJsonObject data, const Course& c) const
{
    // A search hit opens its course through this same reply and reads these keys without prefix
    // ("teacher" stays out: in a live reply it is the push-address object).
    static const char* const keys[] = {"title", "img", "abstract", "video", "demand_num", "id"};
    const QJsonObject plain = plainRecord(c);
    // insert replaces a key already present; a live reply from liveDetail has none of these names,
    // so they are added beside the lc_ keys.
    for (const char* key : keys)
        data.insert(QLatin1String(key), plain.value(QLatin1String(key)));
    return data;
}

QJsonObject Catalogue::teaching(const Accounts::User& user, const QJsonObject& body) const
{
    // Both mod=teaching and action=schedule are required; "do" then picks detail or index.
    if (ApiJson::text(body, "mod") != QLatin1String("teaching")
        || ApiJson::text(body, "action") != QLatin1String("schedule"))
        return ApiJson::failure(QStringLiteral("unknown module"));
    const QString what = ApiJson::text(body, "do");
    if (what == QLatin1String("detail")) {
        const Course* c = findCourse(kTraining, ApiJson::text(body, "id"));
        if (!c)
            return ApiJson::failure(QStringLiteral("no such entry"));
        // A training detail reuses the live reply, whose streams start with "ts" instead of "lc".
        QJsonObject data = liveDetail(user, *c);
        data.insert(QStringLiteral("ts_teacher_user_name"), c->teacherUser);
        return ApiJson::success(data);
    }
    if (what != QLatin1String("index"))
        return ApiJson::failure(QStringLiteral("unknown action"));
    const QString keyword = ApiJson::text(body, "keyword");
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
            {QStringLiteral("ts_img"), m_context.mediaUrl(QStringLiteral("cover-%1.png").arg(c.cover))},
            {QStringLiteral("ts_id"), c.id}};
    });
}

QJsonObject Catalogue::liveDetail(const Accounts::User& user, const Course& c) const
{
    // Live course 7 gives streams "lc7_desktop" and "lc7_camera"; training course 7 gives
    // "ts7_desktop" and "ts7_camera".
    const QString stream = (c.kind == kLive ? QStringLiteral("lc") : QStringLiteral("ts")) + c.id;
    const QString desktop = m_context.rtmp(stream + QStringLiteral("_desktop"));
    const QString camera = m_context.rtmp(stream + QStringLiteral("_camera"));
    // All three student qualities share the same two keyless pull addresses.
    const QJsonObject quality{{QStringLiteral("desktop"), desktop}, {QStringLiteral("camera"), camera}};
    QJsonObject data{
        {QStringLiteral("lc_title"), c.title},
        {QStringLiteral("lc_img"), m_context.mediaUrl(QStringLiteral("cover-%1.png").arg(c.cover))},
        {QStringLiteral("lc_abstract"), c.abstract},
        {QStringLiteral("lc_choose_num"), c.count},
        {QStringLiteral("exam_id"), c.examId},
        {QStringLiteral("lc_id"), c.id},
        {QStringLiteral("student"), QJsonObject{{QStringLiteral("high"), quality},
                                                {QStringLiteral("medium"), quality},
                                                {QStringLiteral("low"), quality}}}};
    const Accounts::User* teacher = nullptr;
    // The teacher is matched by user name; if several users match, the last one wins, and with
    // none the teacher id is empty.
    for (const Accounts::User& u : m_accounts.users()) {
        if (u.cred.userName == c.teacherUser)
            teacher = &u;
    }
    data.insert(QStringLiteral("lc_teacher_user_id"), teacher ? teacher->cred.userId : QString());
    // Push addresses carry the stream key: only the course's own teacher gets them.
    if (teacher && teacher->cred.userId == user.cred.userId) {
        data.insert(QStringLiteral("teacher"),
                    QJsonObject{{QStringLiteral("desktop"), m_context.rtmp(stream + QStringLiteral("_desktop"), c.streamKey)},
                                {QStringLiteral("camera"), m_context.rtmp(stream + QStringLiteral("_camera"), c.streamKey)}});
    }
    return data;
}

QJsonObject Catalogue::detail(const Accounts::User& user, const QString& kind, const QString& id) const
{
    const Course* c = findCourse(kind, id);
    if (!c)
        return ApiJson::failure(QStringLiteral("no such course"));
    if (kind == kLive)
        return ApiJson::success(withPlainKeys(liveDetail(user, *c), *c));
    // A kind outside this table, such as training, gets unprefixed keys.
    static const QHash<QString, QString> prefixes = {
        {kDemand, QStringLiteral("dc_")}, {kMicro, QStringLiteral("mc_")}, {kFamily, QStringLiteral("he_")}};
    return ApiJson::success(withPlainKeys(courseRecord(*c, prefixes.value(kind)), *c));
}

QJsonObject Catalogue::book(const QJsonObject& body)
{
    // The course id sits inside the live_choose object as lc_lc_id.
    const QString id = ApiJson::text(body.value(QLatin1String("live_choose")).toObject(), "lc_lc_id");
    Course* c = const_cast<Course*>(findCourse(kLive, id));
    if (!c)
        return ApiJson::failure(QStringLiteral("no such course"));
    // The count is kept as text: "41" becomes "42", and a non-numeric count reads as 0 and becomes
    // "1".
    c->count = QString::number(c->count.toInt() + 1);
    return ApiJson::success();
}

QJsonObject Catalogue::adverts(const QString& id) const
{
    // An unknown position is a failure rather than an empty list; an item's picture number picks
    // advert-N.png, 1 by default.
    if (!m_adverts.contains(id))
        return ApiJson::failure(QStringLiteral("no such advert position"));
    QJsonArray items;
    for (const QJsonValue& v : m_adverts.value(id)) {
        const QJsonObject o = v.toObject();
        items.append(QJsonObject{
            {QStringLiteral("ai_name"), o.value(QLatin1String("ai_name")).toString()},
            {QStringLiteral("ai_path"),
             m_context.mediaUrl(QStringLiteral("advert-%1.png").arg(o.value(QLatin1String("picture")).toInt(1)))},
            {QStringLiteral("ad_link"), o.value(QLatin1String("ad_link")).toString()}});
    }
    // A position is always answered as one page, here with page_now and total_page as strings,
    // unlike in pageOf.
    return ApiJson::success(QJsonObject{{QStringLiteral("page_now"), QStringLiteral("1")},
                               {QStringLiteral("total_page"), QStringLiteral("1")},
                               {QStringLiteral("total_rows"), QString::number(items.size())},
                               {QStringLiteral("page_data"), items}});
}

QJsonObject Catalogue::session(const Accounts::User& user, const QJsonObject& body)
{
    const QString id = ApiJson::text(body, "lc_id");
    // Only live courses have sessions.
    if (!findCourse(kLive, id))
        return ApiJson::failure(QStringLiteral("no such course"));
    static const QList<QPair<QString, QString>> roles = {
        {QStringLiteral("master_teacher"), QStringLiteral("demo_teacher")},
        {QStringLiteral("slave_teacher1"), QStringLiteral("demo_teacher2")},
        {QStringLiteral("slave_teacher2"), QStringLiteral("demo_teacher3")}};
    QJsonObject data;
    for (const auto& role : roles) {
        // Course 7 and the master role give stream "session7_master_teacher".
        const QString stream = QStringLiteral("session%1_%2").arg(id, role.first);
        // operator[] inserts an empty entry on first access; a key is drawn and announced once per
        // course and role and is reused by later calls.
        QString& key = m_sessionKeys[id + QLatin1Char('/') + role.first];
        if (key.isEmpty()) {
            key = ApiJson::randomHex(8);
            m_context.announce(key);
        }
        // Each teacher gets only the push address of the own role.
        const bool own = user.cred.userName == role.second;
        data.insert(role.first, QJsonObject{{QStringLiteral("push"), own ? m_context.rtmp(stream, key) : QString()},
                                            {QStringLiteral("pull"), m_context.rtmp(stream)}});
    }
    return ApiJson::success(data);
}

const Catalogue::Course* Catalogue::findCourse(const QString& kind, const QString& id) const
{
    // The pointer returned points into m_courses and holds only until the next load rebuilds it.
    for (const Course& c : m_courses) {
        if (c.kind == kind && c.id == id)
            return &c;
    }
    return nullptr;
}

QStringList Catalogue::secrets() const
{
    QStringList out;
    for (const Course& c : m_courses) {
        // Courses without a key, those of kinds other than live and training, are skipped; session
        // keys follow the course keys.
        if (!c.streamKey.isEmpty())
            out << c.streamKey;
    }
    out << m_sessionKeys.values();
    return out;
}

} // namespace demo
