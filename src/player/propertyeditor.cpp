/*
 * Reads every meta-property of an object into a name-to-value hash, builds a grid form with one
 * editor per property and keeps the hash up to date as those editors change. readProperties must
 * run first: buildEditor works from the list it filled and returns null when that list is empty.
 * Each editor, and the menu of a flag property, carries its property's name as object name, and
 * store() uses the sender's object name to find the hash entry, so that name is the only link
 * between an editor and its value. Enum and flag values are kept as ints, and objectName is
 * neither stored nor given an editor.
 */
#include "propertyeditor.h"

#include "clickablemenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QSpinBox>
#include <QToolButton>

namespace {
// The name of QObject's own property, left out of both the hash and the form.
const QString kObjectName = QStringLiteral("objectName");
constexpr Qt::Alignment kLabelAlignment = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kEditorAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

PropertyEditor::PropertyEditor(QObject* parent)
    : QObject(parent)
{
}

void PropertyEditor::readProperties(QObject* object)
{
    // Every call starts over, so a null object leaves both lists empty and buildEditor then
    // returns null.
    mMetaProperties.clear();
    mProperties.clear();
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        mMetaProperties.append(property);
        const QVariant value = property.read(object);
        // Enums and flags are stored as ints, so the combo box can match them with findData and
        // flag bits can be tested with &.
        if (property.isEnumType() || property.isFlagType())
            mProperties.insert(QString::fromLatin1(property.name()), value.toInt());
        else
            mProperties.insert(QString::fromLatin1(property.name()), value);
    }
    // objectName stays in mMetaProperties; buildEditor skips it by name.
    mProperties.remove(kObjectName);
}

QWidget* PropertyEditor::buildEditor(QObject* detailSource)
{
    if (mMetaProperties.isEmpty())
        return nullptr;
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    int row = 0;
    for (const QMetaProperty& property : qAsConst(mMetaProperties)) {
        const QString name = QString::fromLatin1(property.name());
        if (name == kObjectName)
            continue;
        // This is a reference into the hash, so the conversions below also change the stored
        // value, for example a qlonglong turns into an int and a non-numeric value into a string.
        QVariant& value = mProperties[name];
        const QString toolTip = detailSource
            ? detailSource->property(QByteArray("detail_") + property.name()).toString()
            : QString();
        QWidget* editor = nullptr;
        const QString text = tr(property.name());
        auto addLabel = [&]() { grid->addWidget(new QLabel(text), row, 0, kLabelAlignment); };

        // A flag property gets a tool button with a checkable action per key and no separate
        // label; its text sits in the label column.
        if (property.isFlagType()) {
            auto* button = new QToolButton;
            button->setText(text);
            button->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new ClickableMenu(button);
            // store() reads the hash key from the sender, which for flags is this menu, so the
            // menu needs the property's name.
            menu->setObjectName(name);
            const QMetaEnum flags = property.enumerator();
            for (int k = 0; k < flags.keyCount(); ++k) {
                QAction* action = menu->addAction(QString::fromLatin1(flags.key(k)));
                action->setCheckable(true);
                action->setData(flags.value(k));
                // A key is checked when any of its bits is set: with value 5, keys 1 and 4 are
                // checked and 2 is not, and a combined key 3 would count as checked too.
                action->setChecked(flags.value(k) & value.toInt());
            }
            button->setMenu(menu);
            connect(menu, &QMenu::triggered, this, &PropertyEditor::onFlagChange);
            grid->addWidget(button, row, 0, kEditorAlignment);
            editor = button;
        } else if (property.isEnumType()) {
            addLabel();
            auto* combo = new QComboBox;
            combo->setEditable(false);
            const QMetaEnum keys = property.enumerator();
            for (int k = 0; k < keys.keyCount(); ++k)
                combo->addItem(QString::fromLatin1(keys.key(k)), keys.value(k));
            // readProperties stores enums as ints, so findData is the usual path; findText matches
            // by key name otherwise, and a miss leaves the index at -1.
            if (value.type() == QVariant::Int)
                combo->setCurrentIndex(combo->findData(value.toInt()));
            else
                combo->setCurrentIndex(combo->findText(value.toString()));
            // Connected only after the index is set, so selecting the initial item does not reach
            // store().
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PropertyEditor::onEnumChange);
            grid->addWidget(combo, row, 1, kEditorAlignment);
            editor = combo;
        } else if (property.type() == QVariant::Int || property.type() == QVariant::UInt
                   || property.type() == QVariant::LongLong || property.type() == QVariant::ULongLong) {
            addLabel();
            value = value.toInt();
            auto* spin = new QSpinBox;
            spin->setValue(value.toInt());
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &PropertyEditor::onIntChange);
            grid->addWidget(spin, row, 1, kEditorAlignment);
            editor = spin;
        } else if (property.type() == QVariant::Double) {
            addLabel();
            value = value.toDouble();
            auto* spin = new QDoubleSpinBox;
            spin->setValue(value.toDouble());
            connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &PropertyEditor::onRealChange);
            grid->addWidget(spin, row, 1, kEditorAlignment);
            editor = spin;
        } else if (property.type() != QVariant::Bool) {
            addLabel();
            value = value.toString();
            if (property.isWritable()) {
                auto* line = new QLineEdit(value.toString());
                connect(line, &QLineEdit::textChanged, this, &PropertyEditor::onTextChange);
                editor = line;
            } else {
                editor = new QLabel(value.toString());
            }
            grid->addWidget(editor, row, 1, kEditorAlignment);
        } else {
            // A bool gets a checkbox that carries its own text and spans both columns, so no
            // separate label is added.
            value = value.toBool();
            auto* box = new QCheckBox(text);
            box->setChecked(value.toBool());
            connect(box, &QCheckBox::clicked, this, &PropertyEditor::onBoolChange);
            grid->addWidget(box, row, 0, 1, 2, Qt::AlignLeft);
            editor = box;
        }
        // This name is what store() uses to find the hash entry, for every kind of editor.
        editor->setObjectName(name);
        if (!toolTip.isEmpty())
            editor->setToolTip(toolTip);
        ++row;
    }
    return form;
}

void PropertyEditor::store(const QVariant& value)
{
    // Calls from an unnamed sender or with a name not in the hash are dropped, so store() only
    // ever changes entries readProperties made.
    const QString name = sender() ? sender()->objectName() : QString();
    if (name.isEmpty() || !mProperties.contains(name))
        return;
    qDebug() << name << " >>> " << value;
    mProperties[name] = value;
}

void PropertyEditor::onFlagChange(QAction* action)
{
    const QString name = sender() ? sender()->objectName() : QString();
    // The action's bits are set or cleared in the stored value: 5 with action 4 unchecked gives 5
    // & ~4 = 1.
    int flags = mProperties.value(name).toInt();
    if (action->isChecked())
        flags |= action->data().toInt();
    else
        flags &= ~action->data().toInt();
    store(flags);
}

void PropertyEditor::onEnumChange(int index)
{
    // Stores the item's data, which is the enum's int value, not its key text.
    auto* combo = qobject_cast<QComboBox*>(sender());
    if (combo)
        store(combo->itemData(index));
}

void PropertyEditor::onIntChange(int value)
{
    store(value);
}

// Takes the double that QDoubleSpinBox::valueChanged sends and stores it unchanged.
void PropertyEditor::onRealChange(qreal value)
{
    store(value);
}

void PropertyEditor::onTextChange(const QString& value)
{
    store(value);
}

void PropertyEditor::onBoolChange(bool value)
{
    store(value);
}
