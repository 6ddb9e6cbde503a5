#pragma once
// Sends one file as an HTTP reply: Range (one range, with If-Range), ETag, Last-Modified and
// the download faults.

#include "fault.h"

#include <QByteArray>
#include <QString>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace demo {

class Interrupter;

class FileSender {
public:
    FileSender(Interrupter& interrupter);

    // The file root/name; false (nothing sent) when the name is not a plain file name there.
    bool send(const httplib::Request& req, httplib::Response& res, const QString& root,
              const QString& name, const Fault& fault);

private:
    Interrupter& m_interrupter;
};

} // namespace demo
