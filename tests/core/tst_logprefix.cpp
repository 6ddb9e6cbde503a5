/*
 * Tests that orvanto::functionName cuts a compiler's full function signature down to the qualified
 * name alone, with no result type, arguments, const or lambda suffix. They also check that a
 * LOG_DEBUG line ends with the source file, that name, the line number and the streamed values, in
 * that order, each joined by " > ".
 */
#include "logprefix.h"
#include "testsupport.h"

#include <QCoreApplication>

class tst_LogPrefix : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void functionName_data();
    void functionName();
    void lineFormat();
};

void tst_LogPrefix::functionName_data()
{
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("expected");
    QTest::newRow("method") << "void PostDataJson::start()" << "PostDataJson::start";
    QTest::newRow("const method with args") << "QString UserData::getToken(int) const" << "UserData::getToken";
    QTest::newRow("pointer result") << "QNetworkReply* Foo::bar(const QString&)" << "Foo::bar";
    QTest::newRow("template result") << "QList<int> Foo::list(QMap<int, int>)" << "Foo::list";
    QTest::newRow("free function") << "int main(int, char**)" << "main";
    // The name ends before the arguments even when an argument holds parentheses of its own.
    QTest::newRow("function pointer arg") << "void Foo::call(void (*)(int))" << "Foo::call";
    // A lambda's signature puts the enclosing function's arguments before its own suffix; the name
    // expected is the enclosing function's.
    QTest::newRow("lambda in constructor") << "ConfigData::ConfigData(QObject*)::<lambda()>" << "ConfigData::ConfigData";
    QTest::newRow("lambda in const method") << "Foo::bar(int) const::<lambda(const QString&)>" << "Foo::bar";
}

void tst_LogPrefix::functionName()
{
    QFETCH(QString, pretty);
    QFETCH(QString, expected);
    QCOMPARE(orvanto::functionName(pretty.toLatin1().constData()), expected);
}

// The lines keep their prefix and quoting when they go through the client's category.
void tst_LogPrefix::lineFormat()
{
    // Earlier messages are taken and dropped first, so the count of one below counts only the line
    // logged here.
    orvanto::test::takeMessages();
    // The number of the LOG_DEBUG line that follows, so these two lines must stay next to each
    // other.
    const int line = __LINE__ + 1;
    LOG_DEBUG << QStringLiteral("value") << 3;
    const QStringList messages = orvanto::test::takeMessages();
    QCOMPARE(messages.size(), 1);
    // The QString streams quoted and the int bare, as QDebug writes them.
    QVERIFY2(messages.first().endsWith(QStringLiteral("tst_logprefix.cpp > tst_LogPrefix::lineFormat > %1 > \"value\" 3")
                                           .arg(line)),
             qPrintable(messages.first()));
}

ORVANTO_TEST_MAIN(tst_LogPrefix)
#include "tst_logprefix.moc"
