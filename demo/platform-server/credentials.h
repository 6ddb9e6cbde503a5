#pragma once
// A seeded account of the demo platform server.

#include <QString>

namespace demo {

struct Credentials {
    QString userId;
    QString userName;
    QString password;
    QString realName;
    QString phone;
    QString roleId;
};

} // namespace demo
