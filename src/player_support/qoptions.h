#pragma once
// A program's table of command-line options, grouped under titles: printed as a help text
// and filled from the arguments.

#include "qoption.h"

#include <QList>
#include <QMap>

class QOptions
{
public:
    QOptions();

    // Adds a switch.
    QOptions& operator()(const char* name, const QString& description = QString());
    // Adds an option that takes one value, with a default.
    QOptions& operator()(const char* name, const QVariant& defaultValue, const QString& description);
    QOptions& operator()(const char* name, const QVariant& defaultValue, QOption::Type type,
                         const QString& description = QString());
    QOptions& operator()(const char* name, QOption::Type type, const QString& description = QString());
    // Title of the options added from now on.
    QOptions& add(const QString& groupName);
    QOptions& addDescription(const QString& description);

    bool parse(int argc, const char* const* argv);
    QOption option(const QString& name) const;
    QVariant value(const QString& name) const;
    QVariant operator[](const QString& name) const;
    QString help() const;
    void print() const;

private:
    QOptions& addOption(const QOption& option);

    QString mDescription;
    QString mCurrentDescription;
    QList<QOption> mOptions;
    QMap<QOption, QString> mOptionGroupMap;
};
