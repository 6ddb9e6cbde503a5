/*
 * Tests PropertyEditor against the Decoder object below, whose properties cover each kind of
 * editor. readProperties() takes the object's values. buildEditor() returns a parentless form
 * holding one editor per property, named after that property. propertyValues() reports the values
 * as edited. The tests check that edits change only those values and never the object. An editor
 * gets its tooltip from the matching detail_ property only when the object is also passed to
 * buildEditor().
 */
#include "player/propertyeditor.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

#include <memory>

namespace {

// A decoder-like object: numbers, a switch, an enumeration, a flag set and texts.
class Decoder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int threads MEMBER m_threads)
    Q_PROPERTY(bool fast MEMBER m_fast)
    Q_PROPERTY(Skip skip MEMBER m_skip)
    Q_PROPERTY(Parts parts READ parts WRITE setParts)
    Q_PROPERTY(double rate MEMBER m_rate)
    Q_PROPERTY(QString name MEMBER m_name)
    Q_PROPERTY(QString version READ version)
    Q_PROPERTY(QString detail_threads READ threadsDetail)
public:
    // Negative and uneven values, so the combo box has to map by enum value, not by index: NonRef
    // is stored as 8 and shown as "NonRef".
    enum Skip { None = -16, Default = 0, NonRef = 8, All = 48 };
    Q_ENUM(Skip)
    enum Part { Luma = 1, Chroma = 2, Motion = 4 };
    // The default Luma | Chroma is stored as 3; adding Motion (4) gives 7.
    Q_DECLARE_FLAGS(Parts, Part)
    Q_FLAG(Parts)

    Parts parts() const { return m_parts; }
    void setParts(Parts parts) { m_parts = parts; }
    // With READ only and no WRITE, this property gets a label rather than an editor.
    QString version() const { return QStringLiteral("5.1"); }
    // Read through the detail_threads property and shown as the threads editor's tooltip.
    QString threadsDetail() const { return QStringLiteral("Number of decoding threads"); }

    // Above the default QSpinBox range of 0 to 99: the editor shows 99 while propertyValues keeps
    // 250.
    int m_threads = 250;
    bool m_fast = true;
    Skip m_skip = NonRef;
    Parts m_parts = Parts(Luma | Chroma);
    double m_rate = 1.5;
    QString m_name = QStringLiteral("FFmpeg");
};

// Finds an editor by its property name; a wrong name or type gives null.
template <typename T>
T* editorFor(QWidget* form, const char* name)
{
    return form->findChild<T*>(QLatin1String(name));
}

} // namespace

class tst_PropertyEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void form_data();
    void form();

    void edits();
    void flagToggles();
    void enumWithoutMatchingKey();
    void noObject();
};

// Columns are the property, the expected editor class and the value propertyValues holds before
// any edit. The enumeration and the flags are held as plain ints (8 and 3), not as key names.
void tst_PropertyEditor::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("int beyond the spin range") << "threads" << "QSpinBox" << QVariant(250);
    QTest::newRow("bool") << "fast" << "QCheckBox" << QVariant(true);
    QTest::newRow("enumeration") << "skip" << "QComboBox" << QVariant(8);
    QTest::newRow("flags") << "parts" << "QToolButton" << QVariant(3);
    QTest::newRow("double") << "rate" << "QDoubleSpinBox" << QVariant(1.5);
    QTest::newRow("writable text") << "name" << "QLineEdit" << QVariant("FFmpeg");
    QTest::newRow("read-only text") << "version" << "QLabel" << QVariant("5.1");
}

// The form is owned by the caller through unique_ptr and has no parent. objectName is left out of
// the values. A check box spans both grid columns, and the threads editor carries its detail text
// as its tooltip.
void tst_PropertyEditor::form()
{
    QFETCH(QString, name);
    QFETCH(QString, editor);
    QFETCH(QVariant, stored);
    Decoder decoder;
    PropertyEditor properties;
    properties.readProperties(&decoder);
    std::unique_ptr<QWidget> form(properties.buildEditor(&decoder));
    QVERIFY(form);
    QVERIFY(!form->parent());
    QVERIFY(!properties.propertyValues().contains(QStringLiteral("objectName")));
    QCOMPARE(properties.propertyValues().value(name), stored);

    QWidget* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), editor);
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        QCOMPARE(spin->value(), 99); // shown within the default range, kept as read
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        QCOMPARE(combo->currentText(), QStringLiteral("NonRef"));
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        int row, column, rowSpan, columnSpan;
        auto* grid = static_cast<QGridLayout*>(form->layout());
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(columnSpan, 2);
    }
    if (name == QLatin1String("threads"))
        QCOMPARE(widget->toolTip(), QStringLiteral("Number of decoding threads"));
    // Never written back to the object.
    QCOMPARE(decoder.m_threads, 250);
}

// Each edit shows up in propertyValues at once. Clicking turns fast from true to false. Choosing
// "All" by text stores 48. The read-only version is still reported, and the object's own members
// keep their old values.
void tst_PropertyEditor::edits()
{
    Decoder decoder;
    PropertyEditor properties;
    properties.readProperties(&decoder);
    std::unique_ptr<QWidget> form(properties.buildEditor(&decoder));
    editorFor<QSpinBox>(form.get(), "threads")->setValue(4);
    editorFor<QCheckBox>(form.get(), "fast")->click();
    auto* combo = editorFor<QComboBox>(form.get(), "skip");
    combo->setCurrentIndex(combo->findText(QStringLiteral("All")));
    editorFor<QDoubleSpinBox>(form.get(), "rate")->setValue(2.25);
    editorFor<QLineEdit>(form.get(), "name")->setText(QStringLiteral("VAAPI"));

    const QVariantHash values = properties.propertyValues();
    QCOMPARE(values.value("threads"), QVariant(4));
    QCOMPARE(values.value("fast"), QVariant(false));
    QCOMPARE(values.value("skip"), QVariant(48));
    QCOMPARE(values.value("rate"), QVariant(2.25));
    QCOMPARE(values.value("name"), QVariant("VAAPI"));
    QCOMPARE(values.value("version"), QVariant("5.1"));
    QCOMPARE(decoder.m_name, QStringLiteral("FFmpeg"));
}

// The flags editor is a tool button whose menu holds one checkable action per flag, checked from
// the stored 3. Triggering Motion adds it (3 | 4 = 7), and triggering it again removes it (7 back
// to 3).
void tst_PropertyEditor::flagToggles()
{
    Decoder decoder;
    PropertyEditor properties;
    properties.readProperties(&decoder);
    std::unique_ptr<QWidget> form(properties.buildEditor(&decoder));
    QMenu* menu = editorFor<QToolButton>(form.get(), "parts")->menu();
    QVERIFY(menu);
    QAction* motion = nullptr;
    QStringList checked;
    for (QAction* action : menu->actions()) {
        if (action->isChecked())
            checked << action->text();
        if (action->text() == QLatin1String("Motion"))
            motion = action;
    }
    QCOMPARE(checked, (QStringList{"Luma", "Chroma"}));
    motion->trigger();
    QCOMPARE(properties.propertyValues().value("parts"), QVariant(7));
    motion->trigger();
    QCOMPARE(properties.propertyValues().value("parts"), QVariant(3));
}

// 5 is not a key of Skip, so no entry is selected and the index is -1. buildEditor() gets no
// object here, so no tooltip is set.
void tst_PropertyEditor::enumWithoutMatchingKey()
{
    Decoder decoder;
    decoder.m_skip = Decoder::Skip(5);
    PropertyEditor properties;
    properties.readProperties(&decoder);
    std::unique_ptr<QWidget> form(properties.buildEditor());
    QCOMPARE(editorFor<QComboBox>(form.get(), "skip")->currentIndex(), -1);
    QVERIFY(editorFor<QSpinBox>(form.get(), "threads")->toolTip().isEmpty()); // no detail source
}

// A null object gives no form at all. A plain QObject has only objectName, which is left out, so
// the form has an empty layout and no values. The second readProperties replaces the null state.
void tst_PropertyEditor::noObject()
{
    PropertyEditor properties;
    properties.readProperties(nullptr);
    QVERIFY(!properties.buildEditor());
    QObject plain;
    properties.readProperties(&plain);
    std::unique_ptr<QWidget> form(properties.buildEditor());
    QVERIFY(form);
    QCOMPARE(form->layout()->count(), 0);
    QVERIFY(properties.propertyValues().isEmpty());
}

ORVANTO_TEST_MAIN(tst_PropertyEditor)
#include "tst_propertyeditor.moc"
