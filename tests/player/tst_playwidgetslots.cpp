// The two player widgets each declare their slots in their own class, and the core reaches
// them through signature strings the compiler cannot check: a slot renamed in one place only
// shows here, not at build time.

#include "player/playwidgetcore.h"
#include "player/qtavplaywidget.h"
#include "player/qtavplaywidget2.h"
#include "testsupport.h"

#include <QMetaMethod>
#include <QtTest>

namespace {

const QMetaObject* widgetMetaObject(const QString& className)
{
    if (className == QLatin1String("QtAVPlayWidget"))
        return &QtAVPlayWidget::staticMetaObject;
    if (className == QLatin1String("QtAVPlayWidget2"))
        return &QtAVPlayWidget2::staticMetaObject;
    return nullptr;
}

// "public play(QString)" for each slot the class declares itself (not those of QWidget).
QStringList ownSlots(const QMetaObject& metaObject)
{
    static const char* const access[] = {"private", "protected", "public"};
    QStringList slotList;
    for (int i = metaObject.methodOffset(); i < metaObject.methodCount(); ++i) {
        const QMetaMethod method = metaObject.method(i);
        if (method.methodType() == QMetaMethod::Slot)
            slotList << QLatin1String(access[method.access()]) + QLatin1Char(' ') +
                            QString::fromLatin1(method.methodSignature());
    }
    slotList.sort();
    return slotList;
}

} // namespace

class tst_PlayWidgetSlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void coreConnectsToDeclaredSlots_data();
    void coreConnectsToDeclaredSlots();
    void widgetsDeclareTheSameSlots();
};

void tst_PlayWidgetSlots::coreConnectsToDeclaredSlots_data()
{
    QTest::addColumn<QString>("className");
    QTest::newRow("QtAVPlayWidget") << QStringLiteral("QtAVPlayWidget");
    QTest::newRow("QtAVPlayWidget2") << QStringLiteral("QtAVPlayWidget2");
}

void tst_PlayWidgetSlots::coreConnectsToDeclaredSlots()
{
    QFETCH(QString, className);
    const QMetaObject* metaObject = widgetMetaObject(className);
    QVERIFY(metaObject);
    QStringList missing;
    for (const QByteArray& signature : PlayWidgetCore::slotSignatures()) {
        // Written as moc normalises it, or a connection by the string would not find it.
        QCOMPARE(QMetaObject::normalizedSignature(signature.constData()), signature);
        if (metaObject->indexOfSlot(signature.constData()) < metaObject->methodOffset())
            missing << QString::fromLatin1(signature);
    }
    QCOMPARE(missing, QStringList());
}

void tst_PlayWidgetSlots::widgetsDeclareTheSameSlots()
{
    QCOMPARE(ownSlots(QtAVPlayWidget2::staticMetaObject), ownSlots(QtAVPlayWidget::staticMetaObject));
}

ORVANTO_TEST_MAIN(tst_PlayWidgetSlots)
#include "tst_playwidgetslots.moc"
