#pragma once
// One command-line option: short and long name, what it takes, a default, a description
// and the value found on the command line.

#include <QString>
#include <QVariant>

class QOption
{
public:
    enum Type { NoValue = 0, OneValue, ManyValues };

    QOption();
    QOption(const char* name, const QVariant& defaultValue, Type type, const QString& description);
    QOption(const char* name, Type type, const QString& description);

    QString shortName() const { return mShortName; }
    QString longName() const { return mLongName; }
    QString description() const { return mDescription; }
    Type type() const { return mType; }
    // The value found, or else the default.
    QVariant value() const;
    void setValue(const QVariant& value);
    void setType(Type type);
    bool isSet() const;
    bool isValid() const;
    // "-s [--long]", "-s" or "--long".
    QString formatName() const;
    QString help() const;

    bool operator<(const QOption& other) const;

private:
    void setName(const QString& name);

    Type mType = NoValue;
    QString mShortName;
    QString mLongName;
    QString mDescription;
    QVariant mDefaultValue;
    QVariant mValue;
};
