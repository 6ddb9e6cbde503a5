#pragma once
// The settings file's keys, one row each: where it is stored, its default, and how the stored
// value reaches its Config setter and back. Loading and saving both walk the same rows.

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

class Config;
class QSettings;

class ConfigKeys
{
public:
    // Sets every value from the file (its default where the file has none), in table order.
    static void load(Config& config, const QSettings& settings);
    // Writes every value to the file.
    static void save(const Config& config, QSettings& settings);

private:
    struct Key {
        QString path; // "group/subgroup/name", as QSettings spells nested groups
        QVariant defaultValue;
        std::function<void(Config&, const QVariant&)> load;
        std::function<QVariant(const Config&)> save;
    };
    // Built at each use: defaults such as the subtitle font follow the application's font.
    static QVector<Key> keys();
    // A value stored as the getter's own type.
    template <typename T, typename Arg>
    static Key plain(const char* path, const QVariant& defaultValue, T (Config::*get)() const,
                     void (Config::*set)(Arg));
};
