// The demo platform's JSON API against the wire format the client expects.

#include "demoplatformfixture.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <httplib.h>

namespace {

// Builds one raw HTTP/1.1 request: GET when there is no body, otherwise POST with a JSON content
// type and a Content-Length equal to the body size. The request can then be pipelined or split on
// a plain socket. extraHeaders must already end in CRLF. For example, rawRequest of /x gives the
// request line GET /x HTTP/1.1, a Host line and the empty line that ends the head.
QByteArray rawRequest(const QByteArray& target, const QByteArray& body = QByteArray(),
                      const QByteArray& extraHeaders = QByteArray())
{
    const QByteArray method = body.isEmpty() ? "GET" : "POST";
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.isEmpty())
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The empty line separates the head from the body; for a GET the request ends there.
    return head + "\r\n" + body;
}

// One reply as readReply parsed it; status stays -1 until a reply has been read into it.
struct RawReply {
    int status = -1;
    QByteArray head; // status line and headers
    QByteArray body;
};

// Reads one reply off a connection (its body by Content-Length); false when none came whole.
bool readReply(QTcpSocket& socket, QByteArray& pending, RawReply* reply)
{
    int headEnd;
    // pending may already hold bytes of later replies from a pipelined batch, so the buffer is
    // searched before the socket is read. Each wait for more data is capped at 10 s.
    while ((headEnd = pending.indexOf("\r\n\r\n")) < 0) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(10000))
            return false;
        pending += socket.readAll();
    }
    reply->head = pending.left(headEnd);
    // The three-digit status code sits at bytes 9 to 11 of a status line such as HTTP/1.1 200 OK.
    reply->status = reply->head.mid(9, 3).toInt();
    const QRegularExpression lengthRule(QStringLiteral("\\r\\ncontent-length: *(\\d+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // With no Content-Length header the match is empty and the length is 0, so the body is taken
    // as empty; an interim 100 reply is read this way.
    const int length = lengthRule.match(QString::fromLatin1(reply->head)).captured(1).toInt();
    // The whole body must be buffered: head, the 4 bytes of the empty line, then length bytes.
    while (pending.size() < headEnd + 4 + length) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(10000))
            return false;
        pending += socket.readAll();
    }
    reply->body = pending.mid(headEnd + 4, length);
    // Only this reply's bytes are dropped; whatever follows stays in pending for the next call,
    // which is why callers keep one buffer per connection.
    pending.remove(0, headEnd + 4 + length);
    return true;
}

} // namespace

class tst_PlatformApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void login_data();
    void login();
    void accountsFitClientFields();
    void tokenRequired_data();
    void tokenRequired();
    void lists_data();
    void lists();
    void searchHits();
    void liveDetail_data();
    void liveDetail();
    void otherDetail_data();
    void otherDetail();
    void smsCodes_data();
    void smsCodes();
    void passwordChange();
    void session();
    void updatePackages_data();
    void updatePackages();
    void replyFaults_data();
    void replyFaults();
    void connectionFaults_data();
    void connectionFaults();
    void recording();
    void recordingKeepsNewest();
    void keptAliveConnection_data();
    void keptAliveConnection();

private:
    // Sends body as JSON to path over a new connection and returns the reply's top-level object.
    // The object is empty when no reply came or the reply was not a JSON object. status, when
    // given, receives the HTTP status, or -1 when there was no reply. A non-empty token is added
    // to the body as its token member.
    QJsonObject post(const QString& path, QJsonObject body, int* status = nullptr,
                     const QString& token = QString());
    // Logs in by user name and password and returns the token, which is empty when the login is
    // refused.
    QString login(const demo::Credentials& c);

    DemoPlatformFixture m_demo;
    // Tokens from the two logins in initTestCase, reused by the tests after each reset.
    QString m_studentToken;
    QString m_teacherToken;
};

QJsonObject tst_PlatformApi::post(const QString& path, QJsonObject body, int* status, const QString& token)
{
    if (!token.isEmpty())
        body.insert(QStringLiteral("token"), token);
    httplib::Client client("127.0.0.1", m_demo.server().port());
    // Ten seconds, so a server that never answers fails the call instead of hanging the test.
    client.set_read_timeout(10, 0);
    const QByteArray text = QJsonDocument(body).toJson();
    const httplib::Result res = client.Post(path.toStdString().c_str(), text.constData(), size_t(text.size()),
                                            "application/json");
    if (status)
        *status = res ? res->status : -1;
    // A reply that does not parse as an object yields an empty object, and its code then reads as
    // an empty string.
    return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object() : QJsonObject();
}

QString tst_PlatformApi::login(const demo::Credentials& c)
{
    const QJsonObject reply = post(QStringLiteral("/user/main/login"),
                                   {{"user_name", c.userName}, {"user_password", c.password}});
    return reply.value("data").toObject().value("token").toString();
}

void tst_PlatformApi::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    // Both logins happen before any test, and an empty token fails the whole case here rather than
    // in each test.
    m_studentToken = login(m_demo.student());
    m_teacherToken = login(m_demo.teacher());
    QVERIFY(!m_studentToken.isEmpty());
    QVERIFY(!m_teacherToken.isEmpty());
}

void tst_PlatformApi::init()
{
    // Runs before every row of every test, so each row starts from a freshly reset demo platform.
    m_demo.reset();
}

void tst_PlatformApi::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    const demo::Credentials s = m_demo.student();
    QTest::newRow("student") << s.userName << s.password << true;
    QTest::newRow("teacher") << m_demo.teacher().userName << m_demo.teacher().password << true;
    QTest::newRow("wrong password") << s.userName << s.password + "x" << false;
    QTest::newRow("unknown user") << "nobody" << s.password << false;
    // An empty name and password must be refused like any wrong pair.
    QTest::newRow("empty") << "" << "" << false;
}

void tst_PlatformApi::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    const QJsonObject reply = post("/user/main/login", {{"user_name", user}, {"user_password", password}});
    // The code is a JSON string, not a number: 1 for success and 0 for refusal.
    QVERIFY(reply.value("code").isString());
    QCOMPARE(reply.value("code").toString(), ok ? QStringLiteral("1") : QStringLiteral("0"));
    if (!ok)
        return;
    const QJsonObject data = reply.value("data").toObject();
    // Every member the client reads from a login must be a non-empty string.
    for (const char* key : {"user_avatar", "user_phone", "sm_name", "cm_name", "user_role_id", "user_id",
                            "user_name", "user_realname", "token"})
        QVERIFY2(data.value(key).isString() && !data.value(key).toString().isEmpty(), key);
    QCOMPARE(data.value("user_name").toString(), user);
    // Avatar URLs point at the media path of this demo server.
    QVERIFY(data.value("user_avatar").toString().startsWith(m_demo.baseUrl() + "/media/"));
}

void tst_PlatformApi::accountsFitClientFields()
{
    // The client's password fields take 8 to 16 letters and digits: a seeded password outside
    // that could not be typed to change it.
    const QRegularExpression rule("^[a-zA-Z0-9]{8,16}$");
    for (const demo::Credentials& c : m_demo.server().accounts())
        QVERIFY2(rule.match(c.password).hasMatch(), qPrintable(c.userName));
}

void tst_PlatformApi::tokenRequired_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("token");
    // Every protected path is tried once without a token and once with a well-formed token that
    // was never issued.
    for (const char* path : {"/live/course/index", "/live/course/detail/1001", "/ad/info/index?id=6",
                             "/user/main/reset_my_password", "/update_pc", "/live/session/index"}) {
        QTest::addRow("%s no token", path) << path << QString();
        QTest::addRow("%s forged token", path) << path << QStringLiteral("0123456789abcdef0123456789abcdef");
    }
}

void tst_PlatformApi::tokenRequired()
{
    QFETCH(QString, path);
    QFETCH(QString, token);
    // The same body goes to every path, with lc_id included for the paths that read it.
    const QJsonObject reply = post(path, {{"token", token}, {"lc_id", "1001"}});
    QCOMPARE(reply.value("code").toString(), QStringLiteral("0"));
    // A refusal carries no data member at all.
    QVERIFY(!reply.contains("data"));
}

void tst_PlatformApi::lists_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("pageNow");
    QTest::addColumn<int>("totalPage");
    QTest::addColumn<QString>("totalRows");
    QTest::addColumn<int>("rows");

    // The base body of the live list asks for page 1 of 12 rows with every filter empty; the other
    // live rows copy it and change one member.
    const QJsonObject live{{"page", "1"}, {"limit", "12"}, {"keyword", ""}, {"lc_subject_id", ""},
                           {"lc_grade_id", ""}, {"client", "pc"}};
    QJsonObject livePage3 = live;
    livePage3["page"] = "3";
    QJsonObject liveMath = live;
    liveMath["lc_subject_id"] = "jcsub02";
    QJsonObject livePast = live;
    livePast["page"] = "9";
    QJsonObject liveKeyword = live;
    liveKeyword["keyword"] = "古诗词";
    // The live list has 30 courses; at 12 a page that makes 3 pages, holding 12, 12 and 30 - 24 =
    // 6 rows.
    QTest::newRow("live page 1") << "/live/course/index" << live << "lc_" << 1 << 3 << "30" << 12;
    QTest::newRow("live last page") << "/live/course/index" << livePage3 << "lc_" << 3 << 3 << "30" << 6;
    // A page past the last is answered as the last page.
    QTest::newRow("live past the end: the last page") << "/live/course/index" << livePast << "lc_" << 3 << 3 << "30" << 6;
    // The subject filter leaves 3 courses, which fit on one page.
    QTest::newRow("live subject") << "/live/course/index" << liveMath << "lc_" << 1 << 1 << "3" << 3;
    QJsonObject liveMathPage3 = liveMath;
    liveMathPage3["page"] = "3";
    // Page 3 of a one-page subject is answered as page 1 of 1 with its 3 rows.
    QTest::newRow("live subject past its end: its last page")
        << "/live/course/index" << liveMathPage3 << "lc_" << 1 << 1 << "3" << 3;
    QJsonObject liveNone = livePage3;
    liveNone["keyword"] = "no such title";
    // With no match the answer is page 1 of 0 pages with 0 rows, although page 3 was asked for.
    QTest::newRow("live nothing found: page 1 of none") << "/live/course/index" << liveNone << "lc_" << 1 << 0 << "0" << 0;
    QTest::newRow("live keyword") << "/live/course/index" << liveKeyword << "lc_" << 1 << 1 << "1" << 1;
    QTest::newRow("demand") << "/demand/course/index"
                            << QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", ""},
                                           {"dc_subject_id", ""}, {"dc_grade_id", ""}}
                            << "dc_" << 1 << 3 << "30" << 12;
    QTest::newRow("demand subject") << "/demand/course/index"
                                    << QJsonObject{{"page", "1"}, {"limit", "12"}, {"dc_subject_id", "SUB27"}}
                                    << "dc_" << 1 << 1 << "2" << 2;
    // 20 micro courses give pages of 12 and 8 rows, so page 2 holds 8.
    QTest::newRow("micro page 2") << "/micro/course/index"
                                  << QJsonObject{{"page", "2"}, {"limit", "12"}, {"mc_subject_id", ""}}
                                  << "mc_" << 2 << 2 << "20" << 8;
    // 15 family items give pages of 12 and 3 rows.
    QTest::newRow("family all") << "/home/edu/index" << QJsonObject{{"page", "1"}, {"limit", "12"}, {"he_cate_id", ""}}
                                << "he_" << 1 << 2 << "15" << 12;
    // The category id is accepted as a JSON number as well as a string.
    QTest::newRow("family number 1") << "/home/edu/index"
                                     << QJsonObject{{"page", "1"}, {"limit", "12"}, {"he_cate_id", 1}}
                                     << "he_" << 1 << 1 << "4" << 4;
    QTest::newRow("family 4") << "/home/edu/index" << QJsonObject{{"page", "1"}, {"limit", "12"}, {"he_cate_id", "4"}}
                              << "he_" << 1 << 1 << "3" << 3;
    // Teacher training has no list path of its own: the mod, action and do members of the body
    // choose the list.
    QTest::newRow("teacher training")
        << "/teaching/"
        << QJsonObject{{"mod", "teaching"}, {"action", "schedule"}, {"do", "index"}, {"page", "1"}, {"limit", "12"},
                       {"keyword", ""}, {"ts_type", "1"}, {"ts_type1", ""}, {"tc_professional", ""}, {"api", "json"}}
        << "ts_" << 1 << 1 << "5" << 5;
}

void tst_PlatformApi::lists()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, prefix);
    QFETCH(int, pageNow);
    QFETCH(int, totalPage);
    QFETCH(QString, totalRows);
    QFETCH(int, rows);

    const QJsonObject reply = post(path, body, nullptr, m_studentToken);
    QCOMPARE(reply.value("code").toString(), QStringLiteral("1"));
    const QJsonObject data = reply.value("data").toObject();
    // page_now and total_page are JSON numbers, while total_rows is a string.
    QVERIFY(data.value("page_now").isDouble());
    QVERIFY(data.value("total_page").isDouble());
    QVERIFY(data.value("total_rows").isString());
    QCOMPARE(data.value("page_now").toInt(), pageNow);
    QCOMPARE(data.value("total_page").toInt(), totalPage);
    QCOMPARE(data.value("total_rows").toString(), totalRows);
    const QJsonArray page = data.value("page_data").toArray();
    QCOMPARE(page.size(), rows);
    for (const QJsonValue& v : page) {
        const QJsonObject r = v.toObject();
        // Each row's keys carry the prefix of its list, such as lc_ for live courses.
        for (const QString& key : {prefix + "title", prefix + "img", prefix + "id"})
            QVERIFY2(r.value(key).isString() && !r.value(key).toString().isEmpty(), qPrintable(key));
        // Cover images are served from the demo server's media path.
        QVERIFY(r.value(prefix + "img").toString().startsWith(m_demo.baseUrl() + "/media/cover-"));
        // With a keyword, every row's title must contain it.
        if (!body.value("keyword").toString().isEmpty())
            QVERIFY(r.value(prefix + "title").toString().contains(body.value("keyword").toString()));
        // Every member of every row is a string, numeric values included.
        for (auto it = r.begin(); it != r.end(); ++it)
            QVERIFY2(it.value().isString(), qPrintable(it.key()));
    }
    // Live rows also carry teacher, enrollment, date and status members; these are checked on the
    // first row, and an empty page passes.
    if (prefix == "lc_") {
        for (const char* key : {"lc_teacher", "lc_choose_num", "create_dateline", "lc_open_status", "lc_choose_status"})
            QVERIFY2(page.isEmpty() || page.first().toObject().contains(key), key);
    }
}

void tst_PlatformApi::searchHits()
{
    // sl_key_type 0 searches every kind at once.
    const QJsonObject all = post("/search/lesson/index",
                                 {{"page", "1"}, {"limit", "12"}, {"keyword", "数学"}, {"sl_key_type", "0"}},
                                 nullptr, m_studentToken);
    QCOMPARE(all.value("code").toString(), QStringLiteral("1"));
    QSet<QString> kinds;
    for (const QJsonValue& v : all.value("data").toObject().value("page_data").toArray()) {
        const QJsonObject hit = v.toObject();
        QVERIFY(hit.value("title").toString().contains("数学"));
        QVERIFY(hit.contains("img") && hit.contains("id") && hit.contains("demand_num"));
        // Search hits use unprefixed keys, unlike the list rows.
        QVERIFY(!hit.contains("lc_title"));
        kinds << hit.value("sl_key_type").toString();

        // The search card opens a hit through its kind's detail path and reads unprefixed keys.
        static const QHash<QString, QString> paths{{"2", "/demand/course/detail/"},
                                                   {"3", "/micro/course/detail/"},
                                                   {"4", "/home/edu/detail/"}};
        // Kinds without an entry, kind 1 among them, are opened through the live detail path.
        const QString path = paths.value(hit.value("sl_key_type").toString(), "/live/course/detail/");
        const QJsonObject detail = post(path + hit.value("id").toString(), {}, nullptr, m_studentToken);
        QCOMPARE(detail.value("code").toString(), QStringLiteral("1"));
        const QJsonObject data = detail.value("data").toObject();
        // The detail must agree with the hit on each of these members.
        for (const char* key : {"title", "img", "demand_num", "id"})
            QCOMPARE(data.value(key).toString(), hit.value(key).toString());
    }
    // The keyword hits live, on-demand and micro courses, and no family item.
    QCOMPARE(kinds, (QSet<QString>{"1", "2", "3"}));

    // Kind 1 restricts the hits to live courses.
    const QJsonObject live = post("/search/lesson/index",
                                  {{"page", "1"}, {"limit", "12"}, {"keyword", "数学"}, {"sl_key_type", "1"}},
                                  nullptr, m_studentToken);
    const QJsonArray hits = live.value("data").toObject().value("page_data").toArray();
    QVERIFY(!hits.isEmpty());
    for (const QJsonValue& v : hits)
        QCOMPARE(v.toObject().value("sl_key_type").toString(), QStringLiteral("1"));
}

void tst_PlatformApi::liveDetail_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("asTeacher");
    // The training detail is addressed through mod, action and do in the body, like the training
    // list, with the course in id.
    const QJsonObject detail{{"mod", "teaching"}, {"action", "schedule"}, {"do", "detail"},
                             {"id", "5001"}, {"ts_type", "1"}, {"api", "json"}};
    QTest::newRow("live as student") << "/live/course/detail/1001" << QJsonObject() << false;
    QTest::newRow("live as teacher") << "/live/course/detail/1001" << QJsonObject() << true;
    QTest::newRow("training as student") << "/teaching/" << detail << false;
    QTest::newRow("training as teacher") << "/teaching/" << detail << true;
}

void tst_PlatformApi::liveDetail()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(bool, asTeacher);
    // The same path is asked as the student and as the teacher, and only the token differs.
    const QJsonObject reply = post(path, body, nullptr, asTeacher ? m_teacherToken : m_studentToken);
    QCOMPARE(reply.value("code").toString(), QStringLiteral("1"));
    const QJsonObject data = reply.value("data").toObject();
    // Training details answer with the live course keys as well.
    for (const char* key : {"lc_title", "lc_img", "lc_abstract", "lc_choose_num", "exam_id", "lc_id"})
        QVERIFY2(data.value(key).isString(), key);
    // Both kinds of course name the demo teacher; training adds the teacher's user name, and live
    // repeats lc_title as title.
    QCOMPARE(data.value("lc_teacher_user_id").toString(), m_demo.teacher().userId);
    if (path == "/teaching/")
        QCOMPARE(data.value("ts_teacher_user_name").toString(), m_demo.teacher().userName);
    else
        QCOMPARE(data.value("title").toString(), data.value("lc_title").toString());

    const QJsonObject student = data.value("student").toObject();
    // Each quality's desktop stream is a pull URL on the local server that carries no key.
    for (const char* quality : {"high", "medium", "low"}) {
        const QString desktop = student.value(quality).toObject().value("desktop").toString();
        QVERIFY2(desktop.startsWith("rtmp://127.0.0.1:"), quality);
        QVERIFY2(!desktop.contains("key="), quality);
    }
    QVERIFY(student.value("high").toObject().value("camera").toString().startsWith("rtmp://"));

    // Only the teacher's reply has a teacher section.
    QCOMPARE(data.contains("teacher"), asTeacher);
    if (asTeacher) {
        const QJsonObject teacher = data.value("teacher").toObject();
        const QString push = teacher.value("desktop").toString();
        // The push URL is the high-quality pull URL with a key query appended.
        QVERIFY(push.startsWith(student.value("high").toObject().value("desktop").toString() + "?key="));
        // The key is the text after key=, and it must be one of the secrets the server issued.
        QVERIFY(m_demo.server().secrets().contains(push.section("key=", 1)));
        QVERIFY(teacher.value("camera").toString().contains("key="));
    }
}

void tst_PlatformApi::otherDetail_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("found");
    QTest::newRow("demand") << "/demand/course/detail/2001" << "dc_" << true;
    QTest::newRow("micro") << "/micro/course/detail/3001" << "mc_" << true;
    QTest::newRow("family") << "/home/edu/detail/4001" << "he_" << true;
    // A live course id under the demand path is not found.
    QTest::newRow("id of another kind") << "/demand/course/detail/1001" << "dc_" << false;
    QTest::newRow("unknown id") << "/micro/course/detail/9999" << "mc_" << false;
    // An encoded relative path used as the id is refused like any unknown id.
    QTest::newRow("path as id") << "/home/edu/detail/..%2F..%2Fusers.json" << "he_" << false;
}

void tst_PlatformApi::otherDetail()
{
    QFETCH(QString, path);
    QFETCH(QString, prefix);
    QFETCH(bool, found);
    const QJsonObject reply = post(path, {}, nullptr, m_studentToken);
    QCOMPARE(reply.value("code").toString(), found ? QStringLiteral("1") : QStringLiteral("0"));
    if (!found)
        return;
    const QJsonObject data = reply.value("data").toObject();
    for (const QString& key : {prefix + "title", prefix + "img", prefix + "abstract", prefix + "video",
                               prefix + "demand_num", prefix + "id", QStringLiteral("exam_id")})
        QVERIFY2(data.value(key).isString(), qPrintable(key));
    // The video member names an mp4 file.
    QVERIFY(data.value(prefix + "video").toString().endsWith(".mp4"));
    // The id in the reply is the last segment of the requested path.
    QCOMPARE(data.value(prefix + "id").toString(), path.section('/', -1));
    // Each prefixed member is repeated under its unprefixed name with the same value.
    for (const char* key : {"title", "img", "abstract", "video", "demand_num", "id"})
        QCOMPARE(data.value(key).toString(), data.value(prefix + key).toString());
}

void tst_PlatformApi::smsCodes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("codePhone"); // phone the code was sent to
    QTest::addColumn<QString>("usedPhone"); // phone of the request
    QTest::addColumn<bool>("rightCode");
    QTest::addColumn<int>("lifetime");
    QTest::addColumn<QString>("user"); // empty: a new name
    QTest::addColumn<bool>("ok");
    // Each register row uses its own phone, so the new user name derived from it differs between
    // rows.
    QTest::newRow("register") << "/user/main/add" << "13900000101" << "13900000101" << true << 300 << "" << true;
    // The code is sent to one phone and then used with another, which must be refused.
    QTest::newRow("register other phone") << "/user/main/add" << "13900000102" << "13900000103" << true << 300 << ""
                                          << false;
    QTest::newRow("register wrong code") << "/user/main/add" << "13900000104" << "13900000104" << false << 300 << ""
                                         << false;
    // A lifetime of 0 makes the code expire as soon as it is sent.
    QTest::newRow("register expired") << "/user/main/add" << "13900000105" << "13900000105" << true << 0 << ""
                                      << false;
    QTest::newRow("register taken name") << "/user/main/add" << "13900000106" << "13900000106" << true << 300
                                         << m_demo.student().userName << false;
    // The success check below logs in as account 2 of the server's list, so the reset rows use
    // that account's phone.
    QTest::newRow("reset") << "/user/main/reset_password" << "13800000003" << "13800000003" << true << 300 << ""
                           << true;
    QTest::newRow("reset other phone") << "/user/main/reset_password" << "13800000004" << "13800000003" << true
                                       << 300 << "" << false;
}

void tst_PlatformApi::smsCodes()
{
    QFETCH(QString, path);
    QFETCH(QString, codePhone);
    QFETCH(QString, usedPhone);
    QFETCH(bool, rightCode);
    QFETCH(int, lifetime);
    QFETCH(QString, user);
    QFETCH(bool, ok);
    // The lifetime is set only for the code sent next and is restored to 300 before any check can
    // fail and end the row.
    m_demo.server().setSmsLifetime(lifetime);
    const QJsonObject sent = post("/sms/main/send", {{"sms_main", QJsonObject{{"sms_phone", codePhone}}}});
    m_demo.server().setSmsLifetime(300);
    QCOMPARE(sent.value("code").toString(), QStringLiteral("1"));
    const QString smsId = sent.value("data").toObject().value("sms_id").toString();
    QVERIFY(!smsId.isEmpty());
    // The code is read straight from the server, as a real client would receive it by SMS.
    QString code = m_demo.server().lastSmsCode(codePhone);
    QCOMPARE(code.size(), 6);
    if (!rightCode)
        code = code == "000000" ? "111111" : "000000";

    const QString newUser = "new_" + usedPhone;
    const QString password = "Fresh#" + usedPhone;
    QJsonObject userMain{{"user_phone", usedPhone}, {"user_password", password}};
    if (path == "/user/main/add")
        userMain.insert("user_name", user.isEmpty() ? newUser : user);
    const QJsonObject sms{{"sms_id", smsId}, {"sms_code", code}};
    // The token member is present but empty, because these requests are made before any login.
    const QJsonObject reply = post(path, {{"user_main", userMain}, {"sms_main", sms}, {"token", ""}});
    QCOMPARE(reply.value("code").toString(), ok ? QStringLiteral("1") : QStringLiteral("0"));
    if (!user.isEmpty()) {
        // A refused name does not use up the code: it still serves with another name.
        userMain.insert("user_name", newUser);
        QCOMPARE(post(path, {{"user_main", userMain}, {"sms_main", sms}}).value("code").toString(), QStringLiteral("1"));
    }
    if (!ok)
        return;
    QVERIFY(reply.value("data").isObject());
    // The code serves once.
    QCOMPARE(post(path, {{"user_main", userMain}, {"sms_main", sms}}).value("code").toString(), QStringLiteral("0"));
    // Success is proved by logging in with the new password: as the new user after a registration,
    // or as account 2 after a reset.
    const QString name = path == "/user/main/add" ? newUser : m_demo.server().accounts().at(2).userName;
    // Only the user name and the password of these credentials are read by login.
    QVERIFY(!login({QString(), name, password, {}, {}, {}}).isEmpty());
}

void tst_PlatformApi::passwordChange()
{
    // Account 3 changes its password and gets it back at the end.
    const demo::Credentials t = m_demo.server().accounts().at(3);
    const QString token = login(t);
    const auto change = [&](const QString& oldPassword, const QString& newPassword) {
        return post("/user/main/reset_my_password",
                    {{"user_main", QJsonObject{{"user_password_new", newPassword}, {"user_password_old", oldPassword}}}},
                    nullptr, token)
            .value("code")
            .toString();
    };
    // A wrong old password is refused, and so is an empty new one.
    QCOMPARE(change(t.password + "x", "Other#1"), QStringLiteral("0"));
    QCOMPARE(change(t.password, ""), QStringLiteral("0"));
    QCOMPARE(change(t.password, "Other#1"), QStringLiteral("1"));
    // Once the password has changed, the old one no longer logs in.
    QVERIFY(login(t).isEmpty());
    // The token issued before the change still serves for the change back.
    QCOMPARE(change("Other#1", t.password), QStringLiteral("1"));
    QVERIFY(!login(t).isEmpty());
}

void tst_PlatformApi::session()
{
    // The same course is asked for by the student and by the teacher.
    const QJsonObject asStudent = post("/live/session/index", {{"lc_id", "1001"}}, nullptr, m_studentToken);
    const QJsonObject asMaster = post("/live/session/index", {{"lc_id", "1001"}}, nullptr, m_teacherToken);
    QCOMPARE(asMaster.value("code").toString(), QStringLiteral("1"));
    for (const char* role : {"master_teacher", "slave_teacher1", "slave_teacher2"}) {
        const QJsonObject master = asMaster.value("data").toObject().value(role).toObject();
        const QJsonObject student = asStudent.value("data").toObject().value(role).toObject();
        QVERIFY2(master.value("pull").toString().startsWith("rtmp://"), role);
        // Both roles see the same pull URL in every teacher slot, and the student never gets a
        // push URL.
        QCOMPARE(student.value("pull").toString(), master.value("pull").toString());
        QVERIFY2(student.value("push").toString().isEmpty(), role);
        // With the teacher's token, only the master teacher slot has a push URL; the other two
        // slots have an empty one.
        QCOMPARE(master.value("push").toString().isEmpty(), qstrcmp(role, "master_teacher") != 0);
    }
    // An lc_id that names no course is refused.
    QCOMPARE(post("/live/session/index", {{"lc_id", "nope"}}, nullptr, m_teacherToken).value("code").toString(),
             QStringLiteral("0"));
}

void tst_PlatformApi::updatePackages_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("verifies");
    QTest::newRow("signed") << "orvanto-update-signed.bin" << true;
    QTest::newRow("tampered") << "orvanto-update-tampered.bin" << false;
    QTest::newRow("untrusted signer") << "orvanto-update-untrusted.bin" << false;
}

void tst_PlatformApi::updatePackages()
{
    QFETCH(QString, package);
    QFETCH(bool, verifies);
    // The offer goes back to the signed package right after the request, before any check can fail
    // and end the row.
    m_demo.server().setUpdateOffer("2.9.0", package);
    const QJsonObject offer = post("/update_pc", {}, nullptr, m_studentToken).value("data").toObject();
    m_demo.server().setUpdateOffer("2.9.0", "orvanto-update-signed.bin");
    QCOMPARE(offer.value("version").toString(), QStringLiteral("2.9.0"));
    // The offer's URL is the one the server builds for the package it offers.
    QCOMPARE(offer.value("url").toString(), m_demo.server().packageUrl(package));

    httplib::Client client("127.0.0.1", m_demo.server().port());
    // The package is fetched from the update path under the package's name.
    const httplib::Result res = client.Get(("/update/" + package).toStdString().c_str());
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    const QByteArray bytes = QByteArray::fromStdString(res->body);

    // payload ‖ DER ‖ 4-byte big-endian DER length ‖ magic
    const QByteArray magic("~Orvanto package signature~\n");
    QVERIFY(bytes.endsWith(magic));
    // The DER length is read from the 4 bytes just before the 28-byte magic. For a 10000-byte
    // package with a DER length of 1500, the payload is 10000 - 28 - 4 - 1500 = 8468 bytes.
    const int derLength = int(qFromBigEndian<quint32>(bytes.constData() + bytes.size() - magic.size() - 4));
    const int payloadLength = bytes.size() - magic.size() - 4 - derLength;
    // A DER length larger than the package leaves no payload and fails here.
    QVERIFY(payloadLength > 0);
    QTemporaryDir dir;
    QFile payload(dir.filePath("payload")), der(dir.filePath("sig.der"));
    QVERIFY(payload.open(QIODevice::WriteOnly) && der.open(QIODevice::WriteOnly));
    payload.write(bytes.left(payloadLength));
    // The signature and the content are written to separate files, because the tool takes them as
    // separate arguments.
    der.write(bytes.mid(payloadLength, derLength));
    payload.close();
    der.close();
    // OpenSSL 3.0 has no code-signing purpose; this checks the format and the chain.
    const int rc = orvanto::test::runTool(
        "/usr/bin/openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", der.fileName(), "-content",
                             payload.fileName(), "-CAfile", m_demo.caBundlePath(), "-purpose", "any",
                             "-out", dir.filePath("out")});
    // The tool must exit 0 for the signed package, and non-zero for both the tampered package and
    // the one from an untrusted signer.
    QCOMPARE(rc == 0, verifies);
}

void tst_PlatformApi::replyFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QJsonValue>("code");
    QTest::addColumn<bool>("dataIsObject");
    // The expected code is a QJsonValue, so a string 1 and a number 1 stay distinct; the undefined
    // value belongs to the row whose reply does not parse.
    QTest::newRow("none") << int(demo::Fault::None) << 200 << true << QJsonValue("1") << true;
    QTest::newRow("malformed JSON") << int(demo::Fault::MalformedJson) << 200 << false << QJsonValue() << false;
    QTest::newRow("code 0") << int(demo::Fault::CodeZero) << 200 << true << QJsonValue("0") << true;
    QTest::newRow("code number") << int(demo::Fault::CodeNumber) << 200 << true << QJsonValue(1) << true;
    QTest::newRow("data not object") << int(demo::Fault::DataNotObject) << 200 << true << QJsonValue("1") << false;
    // An HTTP 500 status can still carry an ordinary, parseable success body.
    QTest::newRow("HTTP 500") << int(demo::Fault::Http500) << 500 << true << QJsonValue("1") << true;
    QTest::newRow("delay") << int(demo::Fault::Delay) << 200 << true << QJsonValue("1") << true;
}

void tst_PlatformApi::replyFaults()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(bool, parses);
    QFETCH(QJsonValue, code);
    QFETCH(bool, dataIsObject);
    demo::Fault fault;
    fault.kind = demo::Fault::Kind(kind);
    // delayMs matters only to the Delay fault, and times 1 limits the fault to the next request on
    // this path.
    fault.delayMs = 300;
    fault.times = 1;
    // Only the live list path is faulted; the request below targets it.
    m_demo.server().setFault("/live/course/index", fault);

    httplib::Client client("127.0.0.1", m_demo.server().port());
    const QByteArray body = QJsonDocument(QJsonObject{{"token", m_studentToken}, {"page", "1"}}).toJson();
    QElapsedTimer timer;
    timer.start();
    const httplib::Result res = client.Post("/live/course/index", body.constData(), size_t(body.size()),
                                            "application/json");
    QVERIFY(res);
    if (fault.kind == demo::Fault::Delay)
        QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(res->status, status);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &error);
    // Only the malformed row fails to parse, and it ends here.
    QCOMPARE(error.error == QJsonParseError::NoError, parses);
    if (!parses)
        return;
    QCOMPARE(doc.object().value("code"), code);
    QCOMPARE(doc.object().value("data").isObject(), dataIsObject);

    // times = 1: the next reply is the real one again.
    const httplib::Result again = client.Post("/live/course/index", body.constData(), size_t(body.size()),
                                              "application/json");
    // A repeat of the same request gets status 200 and code 1, so the fault did not outlive its
    // one use.
    QVERIFY(again);
    QCOMPARE(again->status, 200);
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(again->body)).object().value("code"), QJsonValue("1"));
}

void tst_PlatformApi::connectionFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("dropped connection") << int(demo::Fault::DropConnection);
    QTest::newRow("stall") << int(demo::Fault::Stall);
}

void tst_PlatformApi::connectionFaults()
{
    QFETCH(int, kind);
    demo::Fault fault;
    fault.kind = demo::Fault::Kind(kind);
    // The 3 s delay is longer than the client's 1 s read timeout set below, so neither a dropped
    // connection nor a stall yields a result.
    fault.delayMs = 3000;
    m_demo.server().setFault("/live/course/index", fault);
    httplib::Client client("127.0.0.1", m_demo.server().port());
    client.set_read_timeout(1, 0);
    const QByteArray body = QJsonDocument(QJsonObject{{"token", m_studentToken}}).toJson();
    const httplib::Result res = client.Post("/live/course/index", body.constData(), size_t(body.size()),
                                            "application/json");
    QVERIFY(!res);
    // Other paths are not affected.
    QCOMPARE(post("/demand/course/index", {}, nullptr, m_studentToken).value("code").toString(), QStringLiteral("1"));
}

void tst_PlatformApi::recording()
{
    // The ad id travels in the query string, while the body carries only the token that post adds.
    const QJsonObject reply = post("/ad/info/index?id=7", {}, nullptr, m_studentToken);
    QCOMPARE(reply.value("code").toString(), QStringLiteral("1"));
    const QJsonArray ads = reply.value("data").toObject().value("page_data").toArray();
    QVERIFY(ads.size() >= 2);
    for (const QJsonValue& ad : ads) {
        // Ad images come from the advert files under the server's media path.
        QVERIFY(ad.toObject().value("ai_path").toString().startsWith(m_demo.baseUrl() + "/media/advert-"));
        QVERIFY(!ad.toObject().value("ai_name").toString().isEmpty());
        // the link is an on-demand course id
        QCOMPARE(post("/demand/course/detail/" + ad.toObject().value("ad_link").toString(), {}, nullptr,
                      m_studentToken).value("code").toString(), QStringLiteral("1"));
    }

    const QList<demo::RecordedRequest> recorded = m_demo.server().requests("/ad/info/index");
    // Only the one ad request is recorded under the ad path; the detail requests go to other
    // paths.
    QCOMPARE(recorded.size(), 1);
    const demo::RecordedRequest& r = recorded.first();
    QCOMPARE(r.method, QStringLiteral("POST"));
    QCOMPARE(r.query.queryItemValue("id"), QStringLiteral("7"));
    // Header names are looked up in lower case.
    QCOMPARE(r.headers.value("content-type"), QStringLiteral("application/json"));
    QVERIFY(r.bodyIsJsonObject);
    // The recorded body is exactly what post sent: the token and nothing else.
    QCOMPARE(r.body, (QJsonObject{{"token", m_studentToken}}));
}

void tst_PlatformApi::recordingKeepsNewest()
{
    // More requests than the log keeps, pipelined over connections of a few hundred each.
    const int total = demo::PlatformServer::kRequestLogSize + 5;
    // Requests go out in batches of at most 500 per connection, each batch in one write before any
    // reply is read. With a log of L entries, L + 5 requests leave n = 5 as the oldest kept entry
    // and n = L + 4 as the newest.
    for (int sent = 0; sent < total;) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_demo.server().port());
        // A new socket per batch keeps each connection to a few hundred requests.
        QVERIFY(socket.waitForConnected(10000));
        const int batch = qMin(500, total - sent);
        QByteArray requests;
        for (int i = 0; i < batch; ++i)
            requests += rawRequest("/recorded?n=" + QByteArray::number(sent + i));
        socket.write(requests);
        QByteArray pending;
        RawReply reply;
        for (int i = 0; i < batch; ++i)
            QVERIFY2(readReply(socket, pending, &reply), qPrintable(QStringLiteral("reply %1").arg(sent + i)));
        sent += batch;
    }

    const QList<demo::RecordedRequest> recorded = m_demo.server().requests("/recorded");
    QCOMPARE(recorded.size(), demo::PlatformServer::kRequestLogSize);
    QCOMPARE(recorded.first().query.queryItemValue("n"), QStringLiteral("5"));
    QCOMPARE(recorded.last().query.queryItemValue("n"), QString::number(total - 1));
    QCOMPARE(recorded.last().headers.value("host"), QStringLiteral("127.0.0.1"));
    m_demo.server().clearRequests();
    // Clearing empties the log for every path, not only the one asked about.
    QVERIFY(m_demo.server().requests().isEmpty());
}

void tst_PlatformApi::keptAliveConnection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("pipelined");
    QTest::addColumn<int>("pauseMs");       // between a request's headers and its body
    QTest::addColumn<bool>("expectContinue"); // the body goes once the server asks for it
    QTest::newRow("one after another") << 3 << false << 0 << false;
    QTest::newRow("pipelined in one write") << 3 << true << 0 << false;
    QTest::newRow("body after a pause") << 2 << false << 300 << false;
    QTest::newRow("body after 100 Continue") << 2 << false << 0 << true;
    // The connection's last request by the server's count is answered, then it closes.
    QTest::newRow("up to the last allowed request") << 1000 << true << 0 << false;
}

void tst_PlatformApi::keptAliveConnection()
{
    QFETCH(int, count);
    QFETCH(bool, pipelined);
    QFETCH(int, pauseMs);
    QFETCH(bool, expectContinue);
    const QByteArray body = QJsonDocument(QJsonObject{{"token", m_studentToken}, {"page", "1"}}).toJson();
    // The Expect header is added only for the row that waits for 100 Continue.
    const QByteArray request = rawRequest("/live/course/index", body, expectContinue ? "Expect: 100-continue\r\n" : "");
    // bodyAt is where the body begins, so the head and the body can be written separately.
    const int bodyAt = request.size() - body.size();

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_demo.server().port());
    QVERIFY(socket.waitForConnected(10000));
    // Pipelined rows send every request in one write before any reply is read.
    if (pipelined)
        socket.write(request.repeated(count));
    QByteArray pending;
    for (int i = 0; i < count; ++i) {
        if (!pipelined) {
            socket.write(request.left(bodyAt));
            RawReply interim;
            if (expectContinue) {
                // With Expect: 100-continue the server first sends an interim 100 reply with no
                // body, which is read as a reply of its own before the body goes out.
                QVERIFY(readReply(socket, pending, &interim));
                QCOMPARE(interim.status, 100);
            } else if (pauseMs > 0) {
                // The head is flushed and the body held back for the pause, so the server receives
                // the two apart.
                QVERIFY(socket.waitForBytesWritten(10000));
                QTest::qWait(pauseMs);
            }
            socket.write(request.mid(bodyAt));
        }
        RawReply reply;
        // A single pending buffer is shared by all replies, since one read can bring parts of
        // several.
        QVERIFY2(readReply(socket, pending, &reply), qPrintable(QStringLiteral("reply %1").arg(i)));
        QCOMPARE(reply.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(answer.value("code").toString(), QStringLiteral("1"));
        QVERIFY(!answer.value("data").toObject().value("page_data").toArray().isEmpty());
        // Only the thousandth reply on the connection, index 999, announces that the connection
        // closes.
        QCOMPARE(reply.head.toLower().contains("\r\nconnection: close"), i == 999);
    }
    // No bytes remain past the last reply read.
    QVERIFY(pending.isEmpty());
    // Each request is recorded once however it was sent, counting from the reset in init.
    QCOMPARE(m_demo.server().requests("/live/course/index").size(), count);
    // After the last allowed request the server closes the socket, which can take a moment to
    // show; every other row leaves the connection open.
    if (count == 1000)
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    else
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

ORVANTO_TEST_MAIN(tst_PlatformApi)
#include "tst_platformapi.moc"
