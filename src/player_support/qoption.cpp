/*
 * Describes one option: the constructors split a combined name into short and long parts, value()
 * falls back to the default until a value is stored, and help() and operator< serve QOptions,
 * which prints these lines and keys its group map by this order.
 */
#include "qoption.h"

namespace {

QString withoutPrefix(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

} // namespace

QOption::QOption() = default;

QOption::QOption(const char* name, const QVariant& defaultValue, Type type, const QString& description)
    : mType(type)
    , mDescription(description)
    , mDefaultValue(defaultValue)
{
    setName(QString::fromLatin1(name));
}

QOption::QOption(const char* name, Type type, const QString& description)
    : QOption(name, QVariant(), type, description)
{
}

QVariant QOption::value() const
{
    // Without a parsed value or a default, the result is an invalid QVariant.
    return mValue.isValid() ? mValue : mDefaultValue;
}

void QOption::setValue(const QVariant& value)
{
    mValue = value;
}

void QOption::setType(Type type)
{
    mType = type;
    // A switch gets the value false, so isSet() then reports true.
    if (type == NoValue)
        mValue = false;
}

bool QOption::isSet() const
{
    return mValue.isValid();
}

bool QOption::isValid() const
{
    return !mShortName.isEmpty() || !mLongName.isEmpty();
}

QString QOption::formatName() const
{
    if (mLongName.isEmpty())
        return QLatin1Char('-') + mShortName;
    if (!mShortName.isEmpty())
        return QStringLiteral("-%1 [--%2]").arg(mShortName, mLongName);
    return QStringLiteral("--") + mLongName;
}

QString QOption::help() const
{
    QString text = formatName();
    if (mType == OneValue)
        text += QStringLiteral(" value");
    else if (mType == ManyValues)
        text += QStringLiteral(" value1 ... valueN");
    // A negative field width left-aligns the name in 33 characters, so the descriptions line up in
    // a column.
    text = QStringLiteral("%1").arg(text, -33);
    text += mDescription;
    if (mDefaultValue.isValid() && !mDefaultValue.toString().isEmpty())
        text += QStringLiteral(" (default: ") + mDefaultValue.toString() + QLatin1Char(')');
    return text;
}

bool QOption::operator<(const QOption& other) const
{
    // Options equal in type, both names and description become one QMap key in QOptions; values
    // and defaults are not compared.
    if (mType != other.mType)
        return mType < other.mType;
    if (mShortName != other.mShortName)
        return mShortName < other.mShortName;
    if (mLongName != other.mLongName)
        return mLongName < other.mLongName;
    return mDescription < other.mDescription;
}

void QOption::setName(const QString& name)
{
    const QString dashes = QStringLiteral("--");
    const QString dash = QStringLiteral("-");
    // No comma, or one at index 0, means a single name: "--help" is a long name, and "-h" or "h" a
    // short one. "-v,--verbose" and "--verbose,-v" both give short "v" and long "verbose". The
    // undashed "help,h" gives long "help" and short "h".
    const int comma = name.indexOf(QLatin1Char(','));
    if (comma <= 0) {
        if (name.startsWith(dashes))
            mLongName = name.mid(2);
        else
            mShortName = withoutPrefix(name, dash);
        return;
    }
    const QString left = name.left(comma);
    const QString right = name.mid(comma + 1);
    if (left.startsWith(dashes)) {
        mLongName = left.mid(2);
        mShortName = right.startsWith(dashes) ? QString() : withoutPrefix(right, dash);
    } else if (left.startsWith(dash)) {
        mShortName = left.mid(1);
        if (right.startsWith(dashes))
            mLongName = right.mid(2);
        else
            mLongName = right.startsWith(dash) ? QString() : right;
    } else if (right.startsWith(dashes)) {
        mLongName = right.mid(2);
        mShortName = left;
    } else {
        mShortName = withoutPrefix(right, dash);
        mLongName = left;
    }
}
