#include "testsupport.h"
#include "timebounds.h"

// The gate that puts a figure over its bound down to the machine: it may excuse only what the
// time the process waited for a CPU covers, and fails every other figure over its bound.
class tst_TimeBounds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void gate_data();
    void gate();
};

void tst_TimeBounds::gate_data()
{
    // Figures as (measured ms, bound ms, wait ms), one triple per figure of the row.
    QTest::addColumn<QList<qint64>>("figures");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("starved");
    QTest::newRow("within, no wait") << QList<qint64>{900, 1000, 0} << false << false;
    QTest::newRow("at the bound") << QList<qint64>{1000, 1000, 0} << false << false;
    QTest::newRow("over, no wait") << QList<qint64>{1001, 1000, 0} << true << false;
    QTest::newRow("over by more than the wait") << QList<qint64>{1500, 1000, 499} << true << false;
    QTest::newRow("over by the wait") << QList<qint64>{1500, 1000, 500} << false << true;
    QTest::newRow("over by less than the wait") << QList<qint64>{1200, 1000, 5000} << false << true;
    QTest::newRow("a starved figure beside a failing one")
        << QList<qint64>{1200, 1000, 5000, 3000, 1000, 100} << true << false;
    QTest::newRow("a starved figure beside one within")
        << QList<qint64>{1200, 1000, 5000, 10, 1000, 0} << false << true;
}

void tst_TimeBounds::gate()
{
    QFETCH(QList<qint64>, figures);
    QFETCH(bool, failed);
    QFETCH(bool, starved);
    TimeBounds bounds;
    for (int i = 0; i + 2 < figures.size(); i += 3)
        bounds.time(QStringLiteral("figure %1").arg(i / 3), figures[i] * TimeBounds::kInstrumented,
                    figures[i + 1], figures[i + 2] * TimeBounds::kInstrumented);
    const QString summary = bounds.summary(QString());
    QVERIFY2(bounds.failed() == failed, qPrintable(summary));
    QVERIFY2(bounds.starved() == starved, qPrintable(summary));
    if (failed || starved)
        QVERIFY2(summary.contains(QStringLiteral("over by")), qPrintable(summary));
}

ORVANTO_TEST_MAIN(tst_TimeBounds)
#include "tst_timebounds.moc"
