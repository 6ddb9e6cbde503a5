/*
 * Collects options under group titles through chained operator() calls, then fills them from argv
 * and answers lookups by short or long name. Each added option goes into a list and into a map
 * from the option to the group title current at that moment. parse() rebuilds the list from the
 * map's keys before storing values, so lookups after parse() see the options sorted, with equal
 * ones merged. help() walks the map once for each group title.
 */
#include "qoptions.h"

#include <QDebug>

QOptions::QOptions() = default;

QOptions& QOptions::addOption(const QOption& option)
{
    mOptions.append(option);
    mOptionGroupMap.insert(option, mCurrentDescription);
    return *this;
}

QOptions& QOptions::operator()(const char* name, const QString& description)
{
    return addOption(QOption(name, QOption::NoValue, description));
}

QOptions& QOptions::operator()(const char* name, const QVariant& defaultValue, const QString& description)
{
    return addOption(QOption(name, defaultValue, QOption::OneValue, description));
}

QOptions& QOptions::operator()(const char* name, const QVariant& defaultValue, QOption::Type type,
                               const QString& description)
{
    return addOption(QOption(name, defaultValue, type, description));
}

QOptions& QOptions::operator()(const char* name, QOption::Type type, const QString& description)
{
    return addOption(QOption(name, type, description));
}

QOptions& QOptions::add(const QString& groupName)
{
    mCurrentDescription = groupName;
    return *this;
}

QOptions& QOptions::addDescription(const QString& description)
{
    mDescription = description;
    return *this;
}

bool QOptions::parse(int argc, const char* const* argv)
{
    // With no options added, nothing can be recognised and parsing fails; with nothing beyond the
    // program name, it succeeds and every option keeps its default.
    if (mOptionGroupMap.isEmpty())
        return false;
    if (argc == 1)
        return true;
    bool result = true;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Values are stored on these copies, not on the map's keys, so value() and option() read
    // mOptions.
    mOptions = mOptionGroupMap.keys();

    auto find = [this](bool longName, const QString& name) -> QOption* {
        for (QOption& option : mOptions) {
            if ((longName ? option.longName() : option.shortName()) == name)
                return &option;
        }
        return nullptr;
    };

    int at = 0;
    while (at < args.size()) {
        const QString arg = args.at(at);
        const bool isLong = arg.startsWith(QLatin1String("--"));
        // A word without a leading dash is warned about and skipped, but it does not make parsing
        // fail.
        if (!isLong && !arg.startsWith(QLatin1Char('-'))) {
            qWarning() << "unknown option: " << arg;
            ++at;
            continue;
        }
        const int equals = isLong ? arg.indexOf(QLatin1Char('=')) : -1;
        // For example, "--size=3" gives equals 6, the name "size" and the value "3" below; short
        // options take no "=", so "-s=3" looks up the name "s=3".
        const QString name = isLong ? arg.mid(2, equals < 0 ? -1 : equals - 2) : arg.mid(1);
        QOption* option = find(isLong, name);
        if (!option) {
            qWarning() << "unknown option: " << arg;
            result = false;
            ++at;
            continue;
        }
        // Each handled argument is removed, so at stays put and the next word moves into its
        // place; only skipped words advance at.
        if (option->type() == QOption::NoValue) {
            option->setValue(true);
            args.removeAt(at);
        } else if (equals >= 0) {
            option->setValue(arg.mid(equals + 1));
            args.removeAt(at);
        } else {
            args.removeAt(at);
            // A value option last on the line has no value to take, so parsing stops there without
            // failing.
            if (at >= args.size())
                break;
            option->setValue(args.at(at));
            args.removeAt(at);
        }
    }
    if (!result)
        qDebug("%s", help().toUtf8().constData());
    return result;
}

QOption QOptions::option(const QString& name) const
{
    for (const QOption& option : mOptions) {
        if (option.shortName() == name || option.longName() == name)
            return option;
    }
    return QOption();
}

QVariant QOptions::value(const QString& name) const
{
    return option(name).value();
}

QVariant QOptions::operator[](const QString& name) const
{
    return value(name);
}

QString QOptions::help() const
{
    QString text = mDescription;
    QStringList groups;
    // Groups come in the map's key order, set by QOption::operator<, not in the order add() named
    // them; each option's line is indented two spaces under its title.
    for (auto it = mOptionGroupMap.cbegin(); it != mOptionGroupMap.cend(); ++it) {
        if (!groups.contains(it.value()))
            groups.append(it.value());
    }
    for (const QString& group : groups) {
        text += QLatin1Char('\n') + group;
        for (auto it = mOptionGroupMap.cbegin(); it != mOptionGroupMap.cend(); ++it) {
            if (it.value() == group)
                text += QStringLiteral("\n  ") + it.key().help();
        }
    }
    return text;
}

void QOptions::print() const
{
    qDebug("%s", help().toUtf8().constData());
}
