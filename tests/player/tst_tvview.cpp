// The TV channel window: the tv.ini grammar (file beside the program, else the compiled-in
// copy), the double-click signal, and a player widget that asks for the window repeatedly.

#include "player/qtavplaywidget.h"
#include "player/tvview.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Each test that writes this file relies on cleanup() removing it again, so compiledInCopy never
// sees a file left by another test, whatever the order.
QString iniPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tv.ini");
}

// "category{channel=url,channel=url}category{...}"
QString describe(const QTreeWidget* tree)
{
    QStringList parts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* c = tree->topLevelItem(i);
        QStringList channels;
        for (int j = 0; j < c->childCount(); ++j)
            channels << c->child(j)->text(0) + '=' + c->child(j)->data(1, Qt::EditRole).toString();
        parts << c->text(0) + '{' + channels.join(',') + '}';
    }
    return parts.join(QString());
}

// Returns the first top-level TVView, or null when there is none; playerConnectsOnce relies on the
// player having opened its window as a top-level widget.
TVView* tvViewOnScreen()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* tv = qobject_cast<TVView*>(w))
            return tv;
    }
    return nullptr;
}

} // namespace

class tst_TVView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void compiledInCopy();
    void grammar_data();
    void grammar();
    void doubleClick_data();
    void doubleClick();
    void playerConnectsOnce();
};

void tst_TVView::initTestCase()
{
    orvanto::test::installGuard();
    // Removes a file left by an earlier run, which would otherwise replace the compiled-in copy
    // that compiledInCopy expects.
    QFile::remove(iniPath());
}

void tst_TVView::cleanup()
{
    // Runs after every test function, so a file written by grammar or doubleClick never reaches
    // the next one.
    QFile::remove(iniPath());
}

void tst_TVView::compiledInCopy()
{
    QVERIFY(QFile::exists(":/tv.ini"));
    TVView view;
    auto* tree = view.findChild<QTreeWidget*>();
    // The tree fills after construction, hence the polling wait of up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 1, 10000);
    // Every expected tree in grammar_data begins with an unnamed top-level item that holds the
    // channels listed before any category; the compiled-in copy yields only that item, empty.
    QCOMPARE(describe(tree), QStringLiteral("{}"));
    QCOMPARE(view.windowTitle(), QStringLiteral("Online TV channels"));
}

void tst_TVView::grammar_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("tree");
    // Only the first '=' separates the name from the url, so the '=' signs in the query stay part
    // of the url.
    QTest::newRow("category and channel with = in its url")
        << QByteArray("News\nOne=http://h/live?a=1&b=2\n") << "{}News{One=http://h/live?a=1&b=2}";
    QTest::newRow("channel before any category") << QByteArray("Early=rtmp://h/e\nSport\n")
                                                 << "{Early=rtmp://h/e}Sport{}";
    // A '#' in the first column makes the line a comment, even when it contains '='.
    QTest::newRow("comments and empty lines skipped") << QByteArray("# comment\n\n#x=y\nA\n")
                                                      << "{}A{}";
    // The blank before '#' keeps the line from being a comment, and the blank stays in the
    // category's name.
    QTest::newRow("leading blank is a category") << QByteArray(" # not a comment\n")
                                                 << "{} # not a comment{}";
    QTest::newRow("utf-8") << QByteArray("\xe6\x96\xb0\xe9\x97\xbb\n\xe4\xb8\x80=u\n")
                           << QString::fromUtf8("{}新闻{一=u}");
    // The expected names carry no trailing carriage return.
    QTest::newRow("crlf lines") << QByteArray("Cat\r\nC=u\r\n") << "{}Cat{C=u}";
}

void tst_TVView::grammar()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, tree);
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    // The file is closed before the view is built, so the whole content is on disk when the view
    // reads it.
    file.close();
    TVView view;
    auto* widget = view.findChild<QTreeWidget*>();
    QTRY_VERIFY_WITH_TIMEOUT(widget->topLevelItemCount() > 0, 10000);
    QCOMPARE(describe(widget), tree);
}

void tst_TVView::doubleClick_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("channel"); // -1: the category itself
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("channel") << "News" << 0 << "One" << "http://h/one?x=1";
    // A category has no url, so double-clicking it reports an empty value.
    QTest::newRow("category") << "News" << -1 << "News" << "";
}

void tst_TVView::doubleClick()
{
    QFETCH(QString, category);
    QFETCH(int, channel);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("News\nOne=http://h/one?x=1\n");
    file.close();
    TVView view;
    auto* tree = view.findChild<QTreeWidget*>();
    // Two items: the unnamed leading one and News.
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 2, 10000);
    // value(0) gives null when no top-level item matches, which the next check catches.
    QTreeWidgetItem* cat = tree->findItems(category, Qt::MatchExactly).value(0);
    QVERIFY(cat);
    QSignalSpy clicked(&view, SIGNAL(clicked(QString,QString)));
    // Emitting the tree's signal directly needs no mouse or item geometry; the view must turn it
    // into exactly one clicked(name, url).
    emit tree->itemDoubleClicked(channel < 0 ? cat : cat->child(channel), 0);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().at(0).toString(), key);
    QCOMPARE(clicked.first().at(1).toString(), value);
}

void tst_TVView::playerConnectsOnce()
{
    QtAVPlayWidget player;
    // The player object appears some time after the widget, so the test waits for it before
    // invoking the slot.
    QVERIFY(QTest::qWaitFor([&] { return player.player() != nullptr; }, 10000));
    QVERIFY(QMetaObject::invokeMethod(&player, "onTVMenuClick"));
    // Invoking the menu slot twice must not connect the view's clicked signal twice, or one click
    // would start playback twice.
    QVERIFY(QMetaObject::invokeMethod(&player, "onTVMenuClick"));
    TVView* tv = tvViewOnScreen();
    QVERIFY(tv);
    QSignalSpy titles(&player, &QWidget::windowTitleChanged);
    emit tv->clicked(QStringLiteral("x"), QStringLiteral("/srv/none/channel.ts"));
    int plays = 0;
    // Counts the titles reading channel.ts, the file name of the emitted path; one click must
    // produce exactly one.
    for (const QList<QVariant>& args : qAsConst(titles))
        plays += args.at(0).toString() == QLatin1String("channel.ts");
    QCOMPARE(plays, 1);
    // Stops playback and hides the window, so nothing of this test stays on screen.
    player.stopUnload();
    tv->hide();
}

ORVANTO_TEST_MAIN(tst_TVView)
#include "tst_tvview.moc"
