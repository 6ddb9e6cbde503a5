/*
 * Qt Test cases for UpdateSoft: how it compares versions, how it names a downloaded package, and
 * the whole flow of check, download, signature test and opening, run against an in-process demo
 * platform server. initTestCase starts that server, points the ServiceHost and UpdateTrustStore
 * registry values at it, signs in the student to get the token the check posts, and swaps the
 * system opener for a lambda that records what it is given. init() clears the server's faults and
 * recorded requests and these records before each case. Each flow row queues its answers to the
 * modal boxes before startPostUrl(), then polls until the updater is done and checks the requests,
 * the boxes, the opened file and the quit calls.
 */
#include "constants.h"
#include "demoplatformfixture.h"
#include "mediaWidget/userdata.h"
#include "platform/openwithsystem.h"
#include "platform/registry.h"
#include "testsupport.h"
#include "updatesoft.h"
#include "widgetsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSignalSpy>

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate replaces whatever the file held before; when the file cannot be opened nothing is
// written and nothing is reported.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// The text of the last box in the rows whose package is refused: unsigned, tampered and untrusted.
const QString kRefused = QStringLiteral("更新包的签名无效，未开始更新。");

} // namespace

class tst_UpdateSoft : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void newerVersion_data();
    void newerVersion();
    void packageFileName_data();
    void packageFileName();
    void flow_data();
    void flow();
    void secondCheckIgnored();
    void installerNotStarted();

private:
    QByteArray fetch(const QString& url);
    bool waitUntilDone(UpdateSoft& updater);

    DemoPlatformFixture m_demo;
    // Every path the system opener was asked to open, in order.
    QStringList m_opened;
    // The content of the last opened file, read at the moment it was opened.
    QByteArray m_openedContent;
    // How many times the updater called its quit handler; the handler only counts, so the test
    // process keeps running.
    int m_quits = 0;
};

// Uses its own manager and waits up to 10 s for the reply; on a timeout it returns an empty array.
QByteArray tst_UpdateSoft::fetch(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        return {};
    // deleteLater only schedules the deletion for the event loop, so the readAll() that follows
    // still reads a live reply.
    reply->deleteLater();
    return reply->readAll();
}

// QTest::qWait runs the event loop, so the updater's replies, timers and modal boxes keep going
// while this polls every 20 ms, for 20 s at most. A call of the quit handler also counts as done,
// whether or not isRunning() has turned false yet.
bool tst_UpdateSoft::waitUntilDone(UpdateSoft& updater)
{
    QElapsedTimer timer;
    timer.start();
    while (updater.isRunning() && m_quits == 0 && timer.elapsed() < 20000)
        QTest::qWait(20);
    return !updater.isRunning() || m_quits > 0;
}

void tst_UpdateSoft::initTestCase()
{
    orvanto::test::installGuard();
    // The version offers are compared with: 2.9.0 is newer, while 2.8.8 and 1.9.0 lead to the
    // latest-version box.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.8.8"));
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    QSettings settings = platform::registry(REG_PATH);
    settings.setValue(QStringLiteral("ServiceHost"), m_demo.serviceHostUrl());
    settings.setValue(QStringLiteral("UpdateTrustStore"), m_demo.caBundlePath());
    // The update check needs a signed-in session.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_demo.baseUrl() + QStringLiteral("/user/main/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject credentials{{"user_name", m_demo.student().userName},
                                  {"user_password", m_demo.student().password}};
    QNetworkReply* reply = manager.post(request, QJsonDocument(credentials).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    // The token sits under "data" in the login reply; a reply that is not JSON gives an empty
    // object and so an empty token, which the QVERIFY below rejects.
    const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject();
    reply->deleteLater();
    // The check takes its token from this singleton: flow() verifies that the body of /update_pc
    // holds the key "token" and nothing else.
    UserData::getInstance()->m_token = data.value("token").toString();
    QVERIFY(!UserData::getInstance()->m_token.isEmpty());

    // Returning true tells the updater that the installer started. The content is read at once,
    // while the file is still in place.
    platform::setSystemOpener([this](const QString& path) {
        m_opened << path;
        m_openedContent = readAll(path);
        return true;
    });
}

void tst_UpdateSoft::init()
{
    // Without this, the faults and request counts of one case would carry over into the next.
    m_demo.reset();
    m_opened.clear();
    m_openedContent.clear();
    m_quits = 0;
}

void tst_UpdateSoft::cleanupTestCase()
{
    // Clears the opener set in initTestCase, whose lambda captures this test object.
    platform::setSystemOpener({});
}

void tst_UpdateSoft::newerVersion_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("newer");
    QTest::newRow("third part up") << "2.8.9" << true;
    QTest::newRow("same") << "2.8.8" << false;
    QTest::newRow("third part down") << "2.8.7" << false;
    QTest::newRow("second part up") << "2.9.0" << true;
    QTest::newRow("first part up") << "3.0.0" << true;
    QTest::newRow("older major, newer minor") << "1.9.0" << false;
    QTest::newRow("older minor, newer patch") << "2.7.9" << false;
    QTest::newRow("two digits") << "2.10.0" << true;
    QTest::newRow("leading zero") << "02.08.09" << true;
    QTest::newRow("two parts") << "2.9" << false;
    QTest::newRow("four parts") << "2.8.9.1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("empty part") << "2..9" << false;
    QTest::newRow("not a number") << "2.8.x" << false;
    QTest::newRow("blank inside") << "2.8. 9" << false;
    QTest::newRow("sign") << "+3.0.0" << false;
}

void tst_UpdateSoft::newerVersion()
{
    QFETCH(QString, received);
    QFETCH(bool, newer);
    // The received version comes first and the running one second.
    QCOMPARE(UpdateSoft::isNewerVersion(received, QStringLiteral("2.8.8")), newer);
}

// The rows show the rule: the last segment of the decoded URL path is kept only when it is a plain
// name (no blank, backslash, leading dot, "..", or non-ASCII letters, at most 200 characters).
// Otherwise the name is built from the version. An encoded "/" is decoded before the last segment
// is taken, so "a%2F..%2F..%2Fbashrc" yields "bashrc".
void tst_UpdateSoft::packageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    const QString own = QStringLiteral("orvanto-update-2.9.0");
    QTest::newRow("plain name") << "http://h/update/orvanto-2.9.0.run" << "orvanto-2.9.0.run";
    QTest::newRow("query ignored") << "http://h/update/pkg.bin?x=../y" << "pkg.bin";
    QTest::newRow("trailing slash") << "http://h/update/" << own;
    QTest::newRow("no path") << "http://h" << own;
    QTest::newRow("encoded dot dot") << "http://h/update/%2E%2E" << own;
    QTest::newRow("encoded separator") << "http://h/update/a%2F..%2F..%2Fbashrc" << "bashrc";
    QTest::newRow("backslash") << "http://h/update/..%5C..%5Cx.exe" << own;
    QTest::newRow("hidden file") << "http://h/.profile" << own;
    QTest::newRow("blank") << "http://h/my%20update.bin" << own;
    QTest::newRow("chinese") << "http://h/%E6%9B%B4%E6%96%B0.bin" << own;
    // 196 + 4 = 200 characters is kept; 252 + 4 = 256 falls back to the name built from the
    // version.
    const QString longest = QString(196, QLatin1Char('a')) + QStringLiteral(".run");
    QTest::newRow("longest name kept") << "http://h/" + longest << longest;
    QTest::newRow("name too long for the file system") << "http://h/" + QString(252, QLatin1Char('a')) + ".run" << own;
}

void tst_UpdateSoft::packageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(UpdateSoft::packageFileName(QUrl(url), QStringLiteral("2.9.0")), name);
    // The package is written under that name, through a file of a longer name meanwhile.
    QVERIFY(QDir().mkpath(UpdateSoft::updateFolder()));
    // QSaveFile writes under a longer temporary name and renames on commit(), so a kept name that
    // left no room for that temporary name would fail here.
    QSaveFile file(UpdateSoft::updateFolder() + QLatin1Char('/') + name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QVERIFY(file.commit());
    // Removed so that no row leaves a file behind in the update folder.
    QVERIFY(QFile::remove(file.fileName()));
}

void tst_UpdateSoft::flow_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("package");
    // Empty means no fault is injected; otherwise the fault of the next column applies to that
    // path only.
    QTest::addColumn<QString>("faultPath");
    // -1 is not a demo::Fault kind: it marks the row whose update folder is blocked by a file.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("sayYes");  // the answer to the first box
    // Zero means the check must end without showing any box.
    QTest::addColumn<int>("boxes");    // how many boxes the check shows
    // Empty means the text is not checked.
    QTest::addColumn<QString>("lastBox");
    QTest::addColumn<bool>("opened");

    const QString signedPkg = QStringLiteral("orvanto-update-signed.bin");
    const QString question = QStringLiteral("是否退出程序并更新？");
    const QString latest = QStringLiteral("已经是最新版本");
    const int none = demo::Fault::None;
    // Yes to the only question: the payload is opened and the quit handler runs once.
    QTest::newRow("signed") << "2.9.0" << signedPkg << QString() << none << true << 1 << question << true;
    QTest::newRow("signed, answer no") << "2.9.0" << signedPkg << QString() << none << false << 1 << question
                                       << false;
    // Yes to the question, then a second box for the refusal; nothing is opened.
    QTest::newRow("unsigned") << "2.9.0" << "orvanto-update-unsigned.bin" << QString() << none << true << 2
                              << kRefused << false;
    QTest::newRow("tampered") << "2.9.0" << "orvanto-update-tampered.bin" << QString() << none << true << 2
                              << kRefused << false;
    QTest::newRow("untrusted") << "2.9.0" << "orvanto-update-untrusted.bin" << QString() << none << true << 2
                               << kRefused << false;
    QTest::newRow("same version") << "2.8.8" << signedPkg << QString() << none << true << 1 << latest << false;
    QTest::newRow("older major") << "1.9.0" << signedPkg << QString() << none << true << 1 << latest << false;
    // The fault hits only /update_pc, so the check itself fails and nothing is downloaded.
    QTest::newRow("check fails") << "2.9.0" << signedPkg << "/update_pc" << int(demo::Fault::Http500) << true
                                 << 1 << QStringLiteral("网络错误:401\r\n请检查网络！") << false;
    // The check succeeds and only the package's own download fails.
    QTest::newRow("download fails") << "2.9.0" << signedPkg << "/update/" + signedPkg
                                    << int(demo::Fault::Http500) << true << 1 << QStringLiteral("网络错误:401")
                                    << false;
    // One box is answered, but its text is not compared.
    QTest::newRow("download cut short") << "2.9.0" << signedPkg << "/update/" + signedPkg
                                        << int(demo::Fault::CutShort) << true << 1 << QString() << false;
    // The update folder cannot be made (a file is in its place): nothing goes to the working folder.
    QTest::newRow("no update folder") << "2.9.0" << signedPkg << QString() << -1 << true << 1
                                      << QStringLiteral("请重新在线更新") << false;
    // Replies of the wrong shape end the check without any box; no answer is queued.
    QTest::newRow("reply not json") << "2.9.0" << signedPkg << "/update_pc" << int(demo::Fault::MalformedJson)
                                    << true << 0 << QString() << false;
    QTest::newRow("code as number") << "2.9.0" << signedPkg << "/update_pc" << int(demo::Fault::CodeNumber)
                                    << true << 0 << QString() << false;
    QTest::newRow("data not object") << "2.9.0" << signedPkg << "/update_pc"
                                     << int(demo::Fault::DataNotObject) << true << 0 << QString() << false;
}

void tst_UpdateSoft::flow()
{
    QFETCH(QString, version);
    QFETCH(QString, package);
    QFETCH(QString, faultPath);
    QFETCH(int, fault);
    QFETCH(bool, sayYes);
    QFETCH(int, boxes);
    QFETCH(QString, lastBox);
    QFETCH(bool, opened);

    // The server offers this version with this package for the next check.
    m_demo.server().setUpdateOffer(version, package);
    const bool folderBlocked = fault < 0;
    // Both calls clear whatever a former row left at the folder path, whether it was a folder or a
    // blocking file.
    QDir(UpdateSoft::updateFolder()).removeRecursively();
    QFile::remove(UpdateSoft::updateFolder());
    if (folderBlocked)
        writeFile(UpdateSoft::updateFolder(), "a file where the folder belongs");
    if (!faultPath.isEmpty()) {
        demo::Fault f;
        f.kind = demo::Fault::Kind(fault);
        m_demo.server().setFault(faultPath, f);
    }
    // Where the downloaded package is expected to land.
    const QString saved = UpdateSoft::updateFolder() + QLatin1Char('/') + package;
    if (!folderBlocked) {
        QDir().mkpath(UpdateSoft::updateFolder());
        // A stale file under the package's name, so the later comparison with the server's bytes
        // shows that the download replaced it.
        writeFile(saved, "left over from an earlier update");
    }

    UpdateSoft updater;
    updater.setQuitHandler([this] { ++m_quits; });
    // The answers are queued before the check starts, because the boxes are modal and appear while
    // the updater runs; the first box gets sayYes and any later box gets yes.
    for (int i = 0; i < boxes; ++i)
        orvanto::test::closeNextModal(i == 0 ? sayYes : true);
    updater.startPostUrl();
    QVERIFY(waitUntilDone(updater));

    // Whatever the outcome, the busy cursor must be gone.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    const QList<demo::RecordedRequest> checks = m_demo.server().requests("/update_pc");
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.first().method, QStringLiteral("POST"));
    QCOMPARE(checks.first().body.keys(), QStringList{"token"});
    if (!lastBox.isEmpty())
        QCOMPARE(orvanto::test::lastModalText(), lastBox);

    QCOMPARE(m_opened.size(), opened ? 1 : 0);
    QCOMPARE(m_quits, opened ? 1 : 0);
    // Nothing may be written under the package's name in the working folder, not even when the
    // update folder is blocked.
    QVERIFY(!QFile::exists(QDir::current().filePath(package)));
    if (opened) {
        // What is opened is the payload, without the signature, beside the signed package,
        // which stays as it was downloaded.
        QCOMPARE(m_opened.first(), UpdateSoft::payloadPath(saved));
        QCOMPARE(readAll(saved), fetch(m_demo.server().packageUrl(package)));
        // The unsigned package on the server is the bare payload, so the opened file must equal it
        // byte for byte.
        const QByteArray payload = fetch(m_demo.server().packageUrl("orvanto-update-unsigned.bin"));
        QVERIFY(!payload.isEmpty());
        QCOMPARE(m_openedContent, payload);
    } else if (!sayYes) {
        // The package stays where it was saved, in place of the earlier one.
        QCOMPARE(readAll(saved), fetch(m_demo.server().packageUrl(package)));
    }
}

void tst_UpdateSoft::secondCheckIgnored()
{
    // An offer of the running version ends each check with a single latest-version box.
    m_demo.server().setUpdateOffer(QStringLiteral("2.8.8"), QStringLiteral("orvanto-update-signed.bin"));
    UpdateSoft updater;
    orvanto::test::closeNextModal(true);
    updater.startPostUrl();
    // startPostUrl() sets the busy cursor before it returns, while the check is still under way.
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Called while a check is running, so it must send no second request.
    updater.startPostUrl();
    QVERIFY(waitUntilDone(updater));
    QCOMPARE(m_demo.server().requests("/update_pc").size(), 1);

    // Once it is over, the next check goes out.
    orvanto::test::closeNextModal(true);
    updater.startPostUrl();
    QVERIFY(waitUntilDone(updater));
    QCOMPARE(m_demo.server().requests("/update_pc").size(), 2);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// No desktop handler (xdg-open missing): the user is told that the installer did not start
// and where it is, not to update again; the application keeps running.
void tst_UpdateSoft::installerNotStarted()
{
    m_demo.server().setUpdateOffer(QStringLiteral("2.9.0"), QStringLiteral("orvanto-update-signed.bin"));
    QDir(UpdateSoft::updateFolder()).removeRecursively();
    // Records the path but returns false, as when the system has no handler to start the
    // installer.
    platform::setSystemOpener([this](const QString& path) {
        m_opened << path;
        return false;
    });
    UpdateSoft updater;
    updater.setQuitHandler([this] { ++m_quits; });
    // Two boxes: the question, then the message that the installer did not start.
    orvanto::test::closeNextModal(true);
    orvanto::test::closeNextModal(true);
    updater.startPostUrl();
    QVERIFY(waitUntilDone(updater));
    // The recording opener is put back before the checks, because a failing QCOMPARE returns from
    // this function and would leave the refusing opener for later cases.
    platform::setSystemOpener([this](const QString& path) {
        m_opened << path;
        m_openedContent = readAll(path);
        return true;
    });

    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_quits, 0);
    QVERIFY2(orvanto::test::lastModalText().startsWith(QStringLiteral("无法启动安装程序")),
             qPrintable(orvanto::test::lastModalText()));
    // The message must name the path that was handed to the opener.
    QVERIFY(orvanto::test::lastModalText().contains(m_opened.first()));
}

ORVANTO_TEST_MAIN(tst_UpdateSoft)
#include "tst_updatesoft.moc"
