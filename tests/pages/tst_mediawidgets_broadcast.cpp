// A course card in the running client: the seeded teacher's press on the course card and on
// a live advert has the main window start the desktop broadcast to the teacher's push address
// before the details record leaves the card.

#include "constants.h"
#include "fakeencoderlog.h"
#include "mainWidget/allinfowidget.h"
#include "mainwindow.h"
#include "mediaWidget/basemediadata.h"
#include "mediaWidget/basetrunswid.h"
#include "mediaWidget/livemediawidget.h"
#include "pagetestsupport.h"
#include "platform/registry.h"
#include "testsupport.h"

#include <QCheckBox>

#include <functional>
#include <memory>

using Press = std::function<BaseMediaWidget*(QObject* owner)>;
// Registers Press with Qt's meta-type system, so that a QTest data column and QFETCH can carry the
// lambda inside a QVariant.
Q_DECLARE_METATYPE(Press)

class tst_MediaWidgetsBroadcast : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void teacherPressStartsTheBroadcastFirst_data();
    void teacherPressStartsTheBroadcastFirst();

private:
    DemoPlatformFixture m_demo;
    std::unique_ptr<MainWindow> m_window;
};

void tst_MediaWidgetsBroadcast::initTestCase()
{
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), m_demo.serviceHostUrl());
    qputenv("FAKE_ENCODER_MODE", "wait-q");
    FakeEncoderLog(QStringLiteral("encoder.log")).reset();
    // Every registry entry is written here, once, before init() builds any MainWindow.
    platform::registry(REG_PATH).setValue(QStringLiteral("EncoderProgram"), FakeEncoderLog::program());
}

void tst_MediaWidgetsBroadcast::init()
{
    m_demo.reset();
    // A fresh window for each row, so that m_isRtmp and m_arguments start clean.
    m_window = std::make_unique<MainWindow>();
    // system sound only: no audio question before the start
    m_window->m_allInfoWid->findChild<QCheckBox*>(QStringLiteral("checkBox_mic"))->setChecked(false);
    m_window->m_allInfoWid->findChild<QCheckBox*>(QStringLiteral("checkBox_virMic"))->setChecked(true);
    QVERIFY(pages::signIn(m_demo.teacher()));
}

void tst_MediaWidgetsBroadcast::cleanup()
{
    if (m_window)
        m_window->handleCancelRtmpAll();
    m_window.reset();
    // Runs the deleteLater queued when a row's owner was destroyed, so the card from that row is
    // freed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pages::dropCursors();
}

void tst_MediaWidgetsBroadcast::teacherPressStartsTheBroadcastFirst_data()
{
    QTest::addColumn<Press>("press");
    QTest::newRow("live card") << Press([](QObject* owner) {
        auto* card = new LiveMediaWidget;
        // The card has no parent. The test's stack-held owner schedules its deletion when it goes
        // out of scope.
        QObject::connect(owner, &QObject::destroyed, card, &QObject::deleteLater);
        const QJsonArray list = pages::listOf(QStringLiteral("/live/course/index"));
        card->resetMeidaData(list.first().toObject()); // 1001, the seeded teacher's course
        return card;
    });
    QTest::newRow("live advert") << Press([](QObject* owner) {
        auto* strip = new BaseTrunsWid(1);
        QObject::connect(owner, &QObject::destroyed, strip, &QObject::deleteLater);
        strip->setMediaObject(pages::call(QStringLiteral("/ad/info/index?id=6"))); // first: 1001
        // The advert strip is never deleted directly. Its deleteLater is queued with the owner,
        // and the first item is what gets pressed.
        return static_cast<BaseMediaWidget*>(strip->item(0));
    });
}

void tst_MediaWidgetsBroadcast::teacherPressStartsTheBroadcastFirst()
{
    QFETCH(Press, press);
    const QString push = pages::call(QStringLiteral("/live/course/detail/1001"))
                             .value(KEY_DATA).toObject().value(KEY_TEACHER).toObject()
                             .value(KEY_TEACHER_DESKTOP).toString();
    // Guards against an empty expected address, which would otherwise equal an empty pushedTo and
    // pass.
    QVERIFY(!push.isEmpty());

    QObject owner;
    BaseMediaWidget* card = press(&owner);
    bool broadcastingAtRecord = false;
    QString pushedTo;
    QJsonObject record;
    // Samples the window state at the moment the record is emitted. This proves the broadcast was
    // already running before the record left the card, not merely at some later point.
    connect(card, &BaseMediaWidget::clickMousePressed, this, [&](const QJsonObject& r) {
        broadcastingAtRecord = m_window->m_isRtmp;
        // With no arguments, size()-1 is -1. QList::value then returns an empty string, so the
        // check below fails instead of crashing.
        pushedTo = m_window->m_arguments.value(m_window->m_arguments.size() - 1);
        record = r;
    });
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    // The record is set only by the signal, so this waits for it, for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!record.isEmpty(), 10000);
    QVERIFY(broadcastingAtRecord);
    QVERIFY(pushedTo == push); // QCOMPARE would print the stream key
    QCOMPARE(record.value(KEY_IS_MASTER_TEACHER).toString(), VALUE_TRUE);
    QCOMPARE(record.value(KEY_ID).toString(), QStringLiteral("1001"));
    // The press must leave pages::cursorDepth() back at 0.
    QCOMPARE(pages::cursorDepth(), 0);
}

ORVANTO_TEST_MAIN(tst_MediaWidgetsBroadcast)
#include "tst_mediawidgets_broadcast.moc"
