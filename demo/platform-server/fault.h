#pragma once
// A scripted misbehaviour of the demo platform server for one path.

#include <QString>
#include <QtGlobal>

namespace demo {

struct Fault {
    enum Kind {
        None,
        // API replies (POST)
        MalformedJson,       // a reply body that is not JSON
        CodeZero,            // the real reply with "code" "0"
        CodeNumber,          // the real reply with "code" as the JSON number 1
        DataNotObject,       // the real reply with "data" as a string
        // any request
        Http500,             // the real reply body with status 500
        DropConnection,      // status line and headers, then the connection closes
        Delay,               // the real reply after delayMs
        Stall,               // no reply; the connection closes after delayMs (60 s when 0) or stop()
        // file downloads (GET)
        IgnoreRange,         // 200 with the whole body whatever Range asks
        WrongContentRange,   // 206 whose Content-Range starts 100 bytes after the bytes sent
        RangeNotSatisfiable, // 416 for every request
        CutShort,            // the announced length, but only cutAfter bytes, then close
        ContentChanged,      // other bytes with another ETag and Last-Modified
        Throttle,            // the body at bytesPerSecond
    };

    Kind kind = None;
    int delayMs = 0;
    qint64 bytesPerSecond = 64 * 1024;
    qint64 cutAfter = -1; // CutShort: -1 = half of the body
    int times = -1;       // requests it applies to; -1 = until cleared
    QString range = QString(); // only requests with this Range value count; empty = every request
};

} // namespace demo
