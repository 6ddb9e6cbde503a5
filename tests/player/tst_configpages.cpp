// The player's settings pages against the real settings object: the decoder page's row
// order and auto-apply, the picture page, and the settings dialog's four buttons.

#include "player/avfilterconfigpage.h"
#include "player/configdialog.h"
#include "player/configpagebase.h"
#include "player/decoderconfigpage.h"
#include "player/decoderitemwidget.h"
#include "player/miscpage.h"
#include "player/slider.h"
#include "player/videoeqconfigpage.h"
#include "player_support/config.h"
#include "testsupport.h"

#include <QtAV/LibAVFilter.h>
#include <QtAV/VideoDecoder.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using namespace QtAV;

namespace {

// Finds a decoder row among all descendants by its name, or returns nullptr.
DecoderItemWidget* row(const DecoderConfigPage& page, const QString& name)
{
    for (DecoderItemWidget* w : page.findChildren<DecoderItemWidget*>()) {
        if (w->name() == name)
            return w;
    }
    return nullptr;
}

// Returns the checked names in the page's row order as given by rowNames.
QStringList checkedRows(const DecoderConfigPage& page)
{
    QStringList names;
    for (const QString& name : page.rowNames()) {
        if (row(page, name)->isChecked())
            names << name;
    }
    return names;
}

// Returns the first tool button whose visible text matches, such as Up or Down, or nullptr.
QToolButton* toolButton(const QWidget& page, const QString& text)
{
    for (QToolButton* b : page.findChildren<QToolButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Returns the first child of type T, in findChildren order, for which pred holds, or nullptr.
// Controls are picked by a distinguishing trait, such as a spin box maximum of 32767.
template <typename T, typename Pred> T* findControl(const QWidget* parent, Pred pred)
{
    const QList<T*> all = parent->findChildren<T*>();
    auto it = std::find_if(all.begin(), all.end(), pred);
    return it == all.end() ? nullptr : *it;
}

// The names of the registered video decoders, in registration order.
QStringList registeredNames()
{
    return DecoderConfigPage::decoderNamesFromIds(VideoDecoder::registered());
}

} // namespace

// The pages read and write the shared Config::instance(), so init resets its decoder priority to
// FFmpeg before each test. m_registered caches the registered names.
class tst_ConfigPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void decoderRowOrder_data();
    void decoderRowOrder();
    void decoderIdsFromNames_data();
    void decoderIdsFromNames();
    void checkingWithAutoApplyReordersByRegistration();
    void settingsChangeIsShownNotWrittenBack_data();
    void settingsChangeIsShownNotWrittenBack();
    void movingWithoutAutoApplyWaitsForApply();
    void movingDownSwapsWithNext();
    void codecOptions();

    void pictureDefaultsAndSliders();
    void pictureEngines_data();
    void pictureEngines();
    void pictureResetAtZeroIsSilent();

    void dialogTabs();
    void dialogButtons_data();
    void dialogButtons();
    void dialogIsOnePerProcess();
    void miscCombos_data();
    void miscCombos();
    void avfilterDescriptions();

private:
    QStringList m_registered;
};

void tst_ConfigPages::initTestCase()
{
    orvanto::test::installGuard();
    m_registered = registeredNames();
    // The tests use m_registered.at(1) as the second decoder, so at least two must be registered,
    // with FFmpeg first; the message lists them on failure.
    QVERIFY2(m_registered.size() >= 2 && m_registered.first() == QLatin1String("FFmpeg"),
             qPrintable(m_registered.join(',')));
}

void tst_ConfigPages::init()
{
    Config::instance().setDecoderPriorityNames({QStringLiteral("FFmpeg")});
}

// rows holds the leading rows only, and the remaining registered names must follow in order. A
// duplicate name shows once and an unknown name is dropped. Example: priority VAAPI gives VAAPI,
// then FFmpeg, then the rest.
void tst_ConfigPages::decoderRowOrder_data()
{
    QTest::addColumn<QStringList>("priority");
    QTest::addColumn<QStringList>("rows");    // leading rows; the rest follow in registration order
    QTest::addColumn<QStringList>("checked");
    QTest::newRow("default") << QStringList{"FFmpeg"} << QStringList{"FFmpeg"} << QStringList{"FFmpeg"};
    QTest::newRow("second first") << QStringList{"VAAPI"} << QStringList{"VAAPI", "FFmpeg"} << QStringList{"VAAPI"};
    QTest::newRow("both, reversed") << QStringList{"VAAPI", "FFmpeg"} << QStringList{"VAAPI", "FFmpeg"}
                                    << QStringList{"VAAPI", "FFmpeg"};
    QTest::newRow("twice") << QStringList{"FFmpeg", "FFmpeg"} << QStringList{"FFmpeg"} << QStringList{"FFmpeg"};
    QTest::newRow("unknown dropped") << QStringList{"NoSuch", "VAAPI"} << QStringList{"VAAPI"} << QStringList{"VAAPI"};
}

void tst_ConfigPages::decoderRowOrder()
{
    QFETCH(QStringList, priority);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, checked);
    Config::instance().setDecoderPriorityNames(priority);
    DecoderConfigPage page;
    // The expected list is the leading rows followed by every other registered name in
    // registration order.
    QStringList expected = rows;
    for (const QString& name : qAsConst(m_registered)) {
        if (!expected.contains(name))
            expected << name;
    }
    QCOMPARE(page.rowNames(), expected);
    QCOMPARE(checkedRows(page), checked);
    // The shared priority keeps every known name, duplicates included.
    QCOMPARE(DecoderConfigPage::uiPriority(), DecoderConfigPage::decoderIdsFromNames(priority));
    QCOMPARE(page.pageTitle(), QStringLiteral("Decoder"));
}

// Empty names and unknown names map to no id; only FFmpeg survives, so the round trip gives
// FFmpeg.
void tst_ConfigPages::decoderIdsFromNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("count");
    QTest::newRow("empty list") << QStringList() << 0;
    QTest::newRow("empty name") << QStringList{""} << 0;
    QTest::newRow("unknown") << QStringList{"NoSuch"} << 0;
    QTest::newRow("known and unknown") << QStringList{"NoSuch", "FFmpeg", ""} << 1;
}

void tst_ConfigPages::decoderIdsFromNames()
{
    QFETCH(QStringList, names);
    QFETCH(int, count);
    const QVector<VideoDecoderId> ids = DecoderConfigPage::decoderIdsFromNames(names);
    QCOMPARE(ids.size(), count);
    if (count)
        QCOMPARE(DecoderConfigPage::decoderNamesFromIds(ids), QStringList{"FFmpeg"});
}

void tst_ConfigPages::checkingWithAutoApplyReordersByRegistration()
{
    // Only the second decoder is in the priority, so the page lists it first.
    Config::instance().setDecoderPriorityNames({m_registered.at(1)});
    DecoderConfigPage page;
    QCOMPARE(page.rowNames().first(), m_registered.at(1));
    // Checking the row with auto-apply stores at once, in page order: the second decoder, then
    // FFmpeg.
    row(page, QStringLiteral("FFmpeg"))->setChecked(true);
    // Stored in page order; the settings' change then puts the rows into registration order.
    QCOMPARE(Config::instance().decoderPriorityNames(), (QStringList{m_registered.at(1), "FFmpeg"}));
    // The stored change rebuilds the rows in registration order, so FFmpeg now leads the checked
    // rows.
    QCOMPARE(page.rowNames(), m_registered);
    QCOMPARE(checkedRows(page), (QStringList{"FFmpeg", m_registered.at(1)}));
}

void tst_ConfigPages::settingsChangeIsShownNotWrittenBack_data()
{
    QTest::addColumn<QStringList>("priority");
    QTest::newRow("reordered") << QStringList{m_registered.at(1), "FFmpeg"};
    QTest::newRow("replaced") << QStringList{m_registered.at(1)};
}

void tst_ConfigPages::settingsChangeIsShownNotWrittenBack()
{
    // A player's page (auto-apply on) follows a priority stored elsewhere, e.g. by the
    // settings dialog, and must not store its own reading of it.
    QFETCH(QStringList, priority);
    DecoderConfigPage page;
    Config::instance().setDecoderPriorityNames(priority);
    // The stored priority is still exactly what was set, so the page did not write its own version
    // back.
    QCOMPARE(Config::instance().decoderPriorityNames(), priority);
    QCOMPARE(DecoderConfigPage::uiPriority(), DecoderConfigPage::decoderIdsFromNames(priority));
    QCOMPARE(page.rowNames(), m_registered);
    QStringList checked;
    for (const QString& name : qAsConst(m_registered)) {
        if (priority.contains(name))
            checked << name;
    }
    QCOMPARE(checkedRows(page), checked);
}

void tst_ConfigPages::movingWithoutAutoApplyWaitsForApply()
{
    DecoderConfigPage page;
    page.setAutoApply(false);
    page.show();
    row(page, m_registered.at(1))->setChecked(true);
    // With auto-apply off, checking a row stores nothing.
    QCOMPARE(Config::instance().decoderPriorityNames(), QStringList{"FFmpeg"});

    // Nothing selected: Up does nothing.
    toolButton(page, "Up")->click();
    QCOMPARE(page.rowNames(), m_registered);

    // Selects the row through its checkPressed method; Up then moves it one place toward the top.
    QMetaObject::invokeMethod(row(page, m_registered.at(1)), "checkPressed");
    toolButton(page, "Up")->click();
    QStringList moved = m_registered;
    moved.move(1, 0);
    QCOMPARE(page.rowNames(), moved);
    // The static order mirrors the page's rows.
    QCOMPARE(DecoderConfigPage::decoderNamesFromIds(DecoderConfigPage::uiDecoderOrder()), moved);
    toolButton(page, "Up")->click(); // already first
    QCOMPARE(page.rowNames(), moved);
    QCOMPARE(Config::instance().decoderPriorityNames(), QStringList{"FFmpeg"});

    // Apply stores the checked rows in page order.
    page.apply();
    QCOMPARE(Config::instance().decoderPriorityNames(), (QStringList{m_registered.at(1), "FFmpeg"}));
}

// Down swaps the selected FFmpeg row with the next one; Down on the last row changes nothing, and
// the stored priority stays FFmpeg.
void tst_ConfigPages::movingDownSwapsWithNext()
{
    DecoderConfigPage page;
    page.setAutoApply(false);
    page.show();
    QMetaObject::invokeMethod(row(page, "FFmpeg"), "checkPressed");
    toolButton(page, "Down")->click();
    QStringList moved = m_registered;
    moved.move(0, 1);
    QCOMPARE(page.rowNames(), moved);
    QMetaObject::invokeMethod(row(page, moved.last()), "checkPressed");
    toolButton(page, "Down")->click(); // already last
    QCOMPARE(page.rowNames(), moved);
    QCOMPARE(Config::instance().decoderPriorityNames(), QStringList{"FFmpeg"});
}

void tst_ConfigPages::codecOptions()
{
    DecoderConfigPage page;
    // There is one entry per registered decoder name, each convertible to a hash; the audio
    // options are empty.
    const QVariantHash options = page.videoCodecOptions();
    QCOMPARE(options.size(), m_registered.size());
    for (const QString& name : qAsConst(m_registered))
        QVERIFY(options.value(name).canConvert<QVariantHash>());
    QVERIFY(page.audioCodecOptions().isEmpty());
}

void tst_ConfigPages::pictureDefaultsAndSliders()
{
    VideoEQConfigPage page;
    // The engine starts at libswscale, with all four values at zero.
    QCOMPARE(page.engine(), VideoEQConfigPage::EngineLibswscale);
    QCOMPARE(page.brightness(), 0.0);
    QCOMPARE(page.contrast(), 0.0);
    QCOMPARE(page.hue(), 0.0);
    QCOMPARE(page.saturation(), 0.0);
    const QList<Slider*> sliders = page.findChildren<Slider*>();
    QCOMPARE(sliders.size(), 4);
    QSignalSpy brightness(&page, SIGNAL(brightnessChanged(int)));
    QSignalSpy hue(&page, SIGNAL(hueChanegd(int)));
    // The first slider drives brightness at one hundredth of the slider value: 35 gives 0.35, and
    // the signal carries 35.
    sliders.at(0)->setValue(35);
    QCOMPARE(page.brightness(), 0.35);
    QCOMPARE(brightness.count(), 1);
    QCOMPARE(brightness.first().at(0).toInt(), 35);
    // The third slider drives hue: -100 gives -1.0.
    sliders.at(2)->setValue(-100);
    QCOMPARE(page.hue(), -1.0);
    QCOMPARE(hue.count(), 1);
}

void tst_ConfigPages::pictureEngines_data()
{
    QTest::addColumn<QVector<int>>("offered");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("index");
    // The offered engines are ints, where 0, 1 and 2 show as libswscale, GLSL and XV. The items
    // appear sorted whatever the offered order. A chosen engine that was not offered is still
    // returned by engine(), but the combo has no current index.
    QTest::newRow("sorted") << QVector<int>{1, 0} << 1 << QStringList{"libswscale", "GLSL"} << 1;
    QTest::newRow("xv alone") << QVector<int>{2} << 2 << QStringList{"XV"} << 0;
    QTest::newRow("not offered") << QVector<int>{0} << 1 << QStringList{"libswscale"} << -1;
}

void tst_ConfigPages::pictureEngines()
{
    QFETCH(QVector<int>, offered);
    QFETCH(int, chosen);
    QFETCH(QStringList, items);
    QFETCH(int, index);
    VideoEQConfigPage page;
    QVector<VideoEQConfigPage::Engine> engines;
    for (int e : offered)
        engines << VideoEQConfigPage::Engine(e);
    QSignalSpy changed(&page, SIGNAL(engineChanged()));
    page.setEngines(engines);
    page.setEngine(VideoEQConfigPage::Engine(chosen));
    // Checks for at least one engineChanged, because setEngines may emit it as well as setEngine.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(int(page.engine()), chosen);
    auto* combo = page.findChild<QComboBox*>();
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(combo->currentIndex(), index);
}

void tst_ConfigPages::pictureResetAtZeroIsSilent()
{
    VideoEQConfigPage page;
    QSignalSpy b(&page, SIGNAL(brightnessChanged(int)));
    QSignalSpy c(&page, SIGNAL(contrastChanged(int)));
    QSignalSpy h(&page, SIGNAL(hueChanegd(int)));
    QSignalSpy s(&page, SIGNAL(saturationChanged(int)));
    QPushButton* reset = page.findChild<QPushButton*>();
    reset->click();
    // Reset with every value already at zero emits nothing.
    QCOMPARE(b.count() + c.count() + h.count() + s.count(), 0);
    page.findChildren<Slider*>().at(1)->setValue(20);
    reset->click();
    // The second slider drives contrast: one signal from moving it to 20 and one from reset, which
    // brings contrast back to 0.
    QCOMPARE(c.count(), 2);
    QCOMPARE(page.contrast(), 0.0);
}

void tst_ConfigPages::dialogTabs()
{
    ConfigDialog dialog;
    auto* tabs = dialog.findChild<QTabWidget*>();
    // The six tabs sit on the left in this order, and no page in the dialog auto-applies.
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, (QStringList{"Misc", "Capture", "Decoder", "AVFormat", "AVFilter", "Shader"}));
    for (ConfigPageBase* page : dialog.pages())
        QVERIFY(!page->autoApply());
}

// Ok stores and hides, and Apply stores and stays open. Cancel discards the edit, writes nothing
// and hides. Reset restores the defaults, with -1 as the buffer value, and keeps the dialog open.
void tst_ConfigPages::dialogButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("storedBuffer");   // Config's buffer value afterwards
    QTest::addColumn<int>("shownBuffer");    // the Misc page's box afterwards
    QTest::addColumn<bool>("fileWritten");
    QTest::addColumn<bool>("visible");
    QTest::newRow("Ok") << "Ok" << 77 << 77 << true << false;
    QTest::newRow("Apply") << "Apply" << 77 << 77 << true << true;
    QTest::newRow("Cancel") << "Cancel" << 5 << 5 << false << false;
    QTest::newRow("Reset") << "Reset" << -1 << -1 << true << true;
}

void tst_ConfigPages::dialogButtons()
{
    QFETCH(QString, button);
    QFETCH(int, storedBuffer);
    QFETCH(int, shownBuffer);
    QFETCH(bool, fileWritten);
    QFETCH(bool, visible);
    Config& config = Config::instance();
    config.setBufferValue(5);
    config.setCaptureQuality(40);
    // The file is saved and then removed (except for Reset), so its presence afterwards shows
    // whether the button saved. Reset needs the file, because Config::reset does nothing without
    // one.
    config.save();
    if (button != QLatin1String("Reset"))
        QVERIFY(QFile::remove(config.settingsFile()));

    ConfigDialog dialog;
    dialog.show();
    // The buffer box is the spin box with a maximum of 32767, and the timeout is the one with
    // three decimals.
    auto* buffer = findControl<QSpinBox>(&dialog, [](QSpinBox* b) { return b->maximum() == 32767; });
    auto* timeout = findControl<QDoubleSpinBox>(&dialog, [](QDoubleSpinBox* b) { return b->decimals() == 3; });
    QVERIFY(buffer && timeout);
    QCOMPARE(buffer->value(), 5);
    buffer->setValue(77);
    QCOMPARE(config.bufferValue(), 5); // no auto-apply in the dialog

    // The capture quality follows the settings at once, whatever the dialog shows.
    config.setCaptureQuality(60);
    // The quality slider is the one with a tick interval of 10; it shows 60 although the dialog
    // was built at 40.
    auto* quality = findControl<Slider>(&dialog, [](Slider* s) { return s->tickInterval() == 10; });
    QCOMPARE(quality->value(), 60);

    auto* box = dialog.findChild<QDialogButtonBox*>();
    QPushButton* target = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == button)
            target = qobject_cast<QPushButton*>(b);
    }
    QVERIFY(target);
    target->click();
    QCOMPARE(config.bufferValue(), storedBuffer);
    QCOMPARE(buffer->value(), shownBuffer);
    QCOMPARE(QFile::exists(config.settingsFile()), fileWritten);
    QCOMPARE(dialog.isVisible(), visible);
    // Reset also restores a timeout of 30, and leaves the log box with no current item, since the
    // default log level is empty and matches no entry.
    if (button == QLatin1String("Reset")) {
        QCOMPARE(timeout->value(), 30.0);
        auto* log = findControl<QComboBox>(&dialog, [](QComboBox* c) { return c->findText("warning") >= 0; });
        QCOMPARE(log->currentIndex(), -1);
    }
}

void tst_ConfigPages::dialogIsOnePerProcess()
{
    // Collects every top-level ConfigDialog, to count instances.
    auto dialogs = [] {
        QList<ConfigDialog*> found;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<ConfigDialog*>(w))
                found << d;
        }
        return found;
    };
    // showInstance makes one visible, non-modal dialog without a parent.
    ConfigDialog::showInstance();
    QCOMPARE(dialogs().size(), 1);
    ConfigDialog* dialog = dialogs().first();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QVERIFY(!dialog->parentWidget());
    auto* buffer = findControl<QSpinBox>(dialog, [](QSpinBox* b) { return b->maximum() == 32767; });
    buffer->setValue(buffer->value() + 3);
    const int edited = buffer->value();
    dialog->close();
    QVERIFY(!dialog->isVisible());
    // Closing only hides it: the next call shows the same dialog with the edit kept.
    ConfigDialog::showInstance();
    QCOMPARE(dialogs(), QList<ConfigDialog*>{dialog});
    QVERIFY(dialog->isVisible());
    QCOMPARE(buffer->value(), edited);
    // Hides the dialog, which outlives the test, so nothing stays on screen.
    dialog->hide();
}

// Names match whatever their case: DEBUG shows as debug and d3d11 as D3D11. Values that match no
// item leave every box without a current item, and committing then stores Auto and empty strings.
void tst_ConfigPages::miscCombos_data()
{
    QTest::addColumn<int>("openGL");          // stored
    QTest::addColumn<QString>("angle");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("shown");   // OpenGL, ANGLE and log boxes; empty: no current item
    QTest::addColumn<int>("storedOpenGL");    // after commitUi
    QTest::addColumn<QString>("storedAngle");
    QTest::addColumn<QString>("storedLog");
    QTest::newRow("matching, any case") << int(Config::Desktop) << "d3d11" << "DEBUG"
                                        << QStringList{"Desktop", "D3D11", "debug"} << int(Config::Desktop)
                                        << "d3d11" << "debug";
    QTest::newRow("nothing matches") << -1 << "vulkan" << "verbose" << QStringList{"", "", ""}
                                     << int(Config::Auto) << "" << "";
}

void tst_ConfigPages::miscCombos()
{
    QFETCH(int, openGL);
    QFETCH(QString, angle);
    QFETCH(QString, log);
    QFETCH(QStringList, shown);
    QFETCH(int, storedOpenGL);
    QFETCH(QString, storedAngle);
    QFETCH(QString, storedLog);
    Config& config = Config::instance();
    config.setOpenGLType(Config::OpenGLType(openGL));
    config.setANGLEPlatform(angle);
    config.setLogLevel(log);
    MiscPage page;
    // Loads the stored values into the boxes; commitUi below writes the boxes back to Config.
    page.applyToUi();
    // Each box is found by one item it is known to hold.
    const QStringList markers{"OpenGLES", "WARP", "warning"};
    QStringList current;
    for (const QString& marker : markers) {
        auto* box = findControl<QComboBox>(&page, [&](QComboBox* c) { return c->findText(marker) >= 0; });
        QVERIFY2(box, qPrintable(marker));
        current << box->currentText();
    }
    QCOMPARE(current, shown);
    page.commitUi();
    QCOMPARE(int(config.openGLType()), storedOpenGL);
    QCOMPARE(config.getANGLEPlatform(), storedAngle);
    QCOMPARE(config.logLevel(), storedLog);
}

void tst_ConfigPages::avfilterDescriptions()
{
    const QStringList video = LibAVFilter::videoFilters();
    const QStringList audio = LibAVFilter::audioFilters();
    // At least two video filters and one audio filter are needed, because the page's second video
    // entry is selected below.
    QVERIFY(video.size() >= 2 && !audio.isEmpty());
    AVFilterConfigPage page;
    // Looks for a label whose text is exactly the filter's description.
    auto description = [&](const QString& name) {
        return findControl<QLabel>(&page, [&](QLabel* l) { return l->text() == LibAVFilter::filterDescription(name); });
    };
    // Both descriptions are shown as soon as the page is built.
    QVERIFY(description(video.first()));
    QVERIFY(description(audio.first()));
    auto* videoBox = findControl<QComboBox>(&page, [&](QComboBox* c) { return c->findText(video.first()) >= 0; });
    // Choosing the second video filter shows its description, and the audio description stays.
    videoBox->setCurrentIndex(1);
    QVERIFY(description(video.at(1)));
    QVERIFY(description(audio.first()));
}

ORVANTO_TEST_MAIN(tst_ConfigPages)
#include "tst_configpages.moc"
