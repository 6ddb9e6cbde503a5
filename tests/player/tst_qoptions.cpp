/*
 * Tests QOptions: how option names are split, how arguments are parsed against defaults, and the
 * help text. countAndVerbose() builds a "common" group holding a count option with default 5 and a
 * verbose switch. parseArguments() turns a QStringList into an argv array with a program name in
 * front. takeMessages() drains the printed messages before each parse, so only the parse's own
 * output is counted.
 */
#include "player_support/qoptions.h"
#include "testsupport.h"

#include <QApplication>

namespace {

// The default 5 gives count a value when it is absent; verbose has no default, so its value stays
// invalid unless it is given.
QOptions countAndVerbose()
{
    QOptions options;
    options.addDescription(QStringLiteral("Player options"))
        .add(QStringLiteral("common"))("-c,--count", 5, QStringLiteral("Count"))
        ("--verbose", QStringLiteral("Talk more"));
    return options;
}

// argv points into the byte arrays in storage, which must therefore outlive the parse call;
// "player" becomes argv[0].
bool parseArguments(QOptions& options, const QStringList& args)
{
    QList<QByteArray> storage{"player"};
    for (const QString& arg : args)
        storage << arg.toLocal8Bit();
    QVector<const char*> argv;
    for (const QByteArray& arg : storage)
        argv << arg.constData();
    return options.parse(argv.size(), argv.constData());
}

} // namespace

class tst_QOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void names_data();
    void names();

    void parse_data();
    void parse();

    void emptyTable();
    void help();
};

// With dashes, the order of the two names does not matter. Without any dashes, the first name is
// short and the second long, so "c,count" makes "count" short. With two one-dash names only the
// first is kept. A single bare word is short. A leading comma is not split off, so ",x" is the
// whole short name.
void tst_QOptions::names_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("longName");
    QTest::addColumn<QString>("formatted");
    QTest::newRow("-c,--count") << "-c,--count" << "c" << "count" << "-c [--count]";
    QTest::newRow("--count,-c") << "--count,-c" << "c" << "count" << "-c [--count]";
    QTest::newRow("c,--count") << "c,--count" << "c" << "count" << "-c [--count]";
    QTest::newRow("count,-c") << "count,-c" << "c" << "count" << "-c [--count]";
    QTest::newRow("c,count") << "c,count" << "count" << "c" << "-count [--c]";
    QTest::newRow("bare word is short") << "x" << "x" << "" << "-x";
    QTest::newRow("long only") << "--verbose" << "" << "verbose" << "--verbose";
    QTest::newRow("-a,-b") << "-a,-b" << "a" << "" << "-a";
    QTest::newRow("leading comma") << ",x" << ",x" << "" << "-,x";
}

void tst_QOptions::names()
{
    QFETCH(QString, spec);
    QFETCH(QString, shortName);
    QFETCH(QString, longName);
    QFETCH(QString, formatted);
    // Option type NoValue and an empty description; even the odd specs above still make valid
    // options.
    const QOption option(spec.toLatin1().constData(), QOption::NoValue, QString());
    QCOMPARE(option.shortName(), shortName);
    QCOMPARE(option.longName(), longName);
    QCOMPARE(option.formatName(), formatted);
    QVERIFY(option.isValid());
}

// A value from the command line comes back as a string ("7"), while an absent option keeps the int
// default 5. "-c9" is not split, so the parse fails. A switch ignores "=0" and is still true.
// "--count=" gives an empty string. "--count" at the end with no value keeps the default and
// succeeds. An unknown dash option or a wrongly cased name fails, while a word without a dash is
// skipped.
void tst_QOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QVariant>("count");
    QTest::addColumn<QVariant>("verbose"); // invalid: not given, no default
    QTest::newRow("no arguments") << QStringList{} << true << QVariant(5) << QVariant();
    QTest::newRow("long with =, switch") << QStringList{"--count=7", "--verbose"} << true << QVariant("7") << QVariant(true);
    QTest::newRow("short then value") << QStringList{"-c", "9"} << true << QVariant("9") << QVariant();
    QTest::newRow("long then value") << QStringList{"--count", "11"} << true << QVariant("11") << QVariant();
    QTest::newRow("glued short value") << QStringList{"-c9"} << false << QVariant(5) << QVariant();
    QTest::newRow("switch ignores =0") << QStringList{"--verbose=0"} << true << QVariant(5) << QVariant(true);
    QTest::newRow("empty value after =") << QStringList{"--count="} << true << QVariant("") << QVariant();
    QTest::newRow("value missing at the end") << QStringList{"--count"} << true << QVariant(5) << QVariant();
    QTest::newRow("unknown dash option") << QStringList{"--size", "3"} << false << QVariant(5) << QVariant();
    QTest::newRow("stray word") << QStringList{"movie.mp4", "--verbose"} << true << QVariant(5) << QVariant(true);
    QTest::newRow("names are case-sensitive") << QStringList{"-C", "2"} << false << QVariant(5) << QVariant();
}

// Count is read through both its names, and operator[] must agree with value(). Only a failed
// parse prints the help text, counted here by its description line.
void tst_QOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, result);
    QFETCH(QVariant, count);
    QFETCH(QVariant, verbose);
    QOptions options = countAndVerbose();
    orvanto::test::takeMessages();
    QCOMPARE(parseArguments(options, args), result);
    QCOMPARE(options.value("count"), count);
    QCOMPARE(options.value("c"), count);
    QCOMPARE(options["verbose"], verbose);
    const QStringList messages = orvanto::test::takeMessages();
    // A failed parse prints the whole help.
    QCOMPARE(messages.filter(QStringLiteral("Player options")).size(), result ? 0 : 1);
    QVERIFY(!options.option("nothing").isValid());
    QVERIFY(!options.value("nothing").isValid());
}

// With no options at all the parse fails and prints nothing, unlike a failure against a filled
// table.
void tst_QOptions::emptyTable()
{
    QOptions options;
    orvanto::test::takeMessages();
    QVERIFY(!parseArguments(options, {"--count=1"}));
    QVERIFY(orvanto::test::takeMessages().isEmpty());
}

// Each line is indented by two spaces, with the name column padded to 33 characters before the
// description. A default is appended as "(default: 5)"; -q has an invalid default, so nothing is
// appended to it. One-value options show "value" and many-value options "value1 ... valueN".
// Groups appear in the order they were added.
void tst_QOptions::help()
{
    QOptions options = countAndVerbose();
    options.add(QStringLiteral("render"))("--vo", QOption::ManyValues, QStringLiteral("Renderers"))
        ("-q", QVariant(), QOption::OneValue, QStringLiteral("Quality"));
    const QString countLine = QStringLiteral("-c [--count] value").leftJustified(33) + QStringLiteral("Count (default: 5)");
    // At 18 characters the name is well under the 33-character column, so the padding can be seen.
    QCOMPARE(QStringLiteral("-c [--count] value").size(), 18);
    // Groups in the order of the options' keys: switches first, then one-value, then many.
    const QString expected = QStringLiteral("Player options\ncommon\n  ")
        + QStringLiteral("--verbose").leftJustified(33) + QStringLiteral("Talk more") + QStringLiteral("\n  ")
        + countLine + QStringLiteral("\nrender\n  ") + QStringLiteral("-q value").leftJustified(33)
        + QStringLiteral("Quality\n  ") + QStringLiteral("--vo value1 ... valueN").leftJustified(33)
        + QStringLiteral("Renderers");
    QCOMPARE(options.help(), expected);
}

ORVANTO_TEST_MAIN(tst_QOptions)
#include "tst_qoptions.moc"
