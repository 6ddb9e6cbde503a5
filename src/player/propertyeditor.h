#pragma once
// Builds a form of editors from an object's meta-properties and keeps the edited values
// in a name-to-value hash; nothing is ever written back to the object.

#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QVariantHash>

class QAction;
class QWidget;

class PropertyEditor : public QObject
{
    Q_OBJECT
public:
    explicit PropertyEditor(QObject* parent = nullptr);

    void readProperties(QObject* object);
    // One editor per property read, in a new parentless widget; null when none was read.
    // The string property "detail_" + name of detailSource, when given, is the tool tip.
    QWidget* buildEditor(QObject* detailSource = nullptr);
    QVariantHash propertyValues() const { return mProperties; }

private slots:
    void onFlagChange(QAction* action);
    void onEnumChange(int index);
    void onIntChange(int value);
    void onRealChange(qreal value);
    void onTextChange(const QString& value);
    void onBoolChange(bool value);

private:
    void store(const QVariant& value);

    QList<QMetaProperty> mMetaProperties;
    QVariantHash mProperties;
};
