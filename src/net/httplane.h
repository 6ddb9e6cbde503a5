#pragma once
// A lane of the connection pool: requests of one kind, on connections of their own, so that
// no number of requests of one lane delays another's. A manager sends on the lane it was made
// for (BoundedNetworkManager); each lane has its own cap.

#include <limits>

struct HttpLane {
    // Names the lane's connections apart from every other lane's.
    const char* name;
    // Connections open at once to one origin (scheme, host, port and TLS settings).
    int maxPerOrigin;
    // How long a request waits for a connection of the lane once all are busy; it then
    // fails with TimeoutError, saying so. 0: it waits its turn without a time-out.
    int maxWaitMs;
    // When requests overlap, the rest of the origin's connections are opened ahead of need
    // (a page's lists come in bursts, the pictures they name in the next).
    bool opensSpares;
    // A GET's connection is read on the HTTP reading thread, its body handed to a sink there
    // (OffThreadReply): the bytes never pass the thread of the manager that sent it.
    bool readsOffThread;
};

// The platform's replies, pictures and the update check: a page never waits behind a download.
inline constexpr HttpLane kInteractiveLane{"interactive", 6, 30000, true, false};
// Video downloads: every download has a connection of its own from its start, however many
// run to one server, so that none ever waits for another's to end (a download lasts minutes;
// a wait bounded by a time-out would fail the ones beyond the cap, one without a bound would
// leave them at no progress for as long). Their connections are read on the HTTP reading
// thread, which hands the bodies to their writers: no byte of a video passes the window's
// thread.
inline constexpr HttpLane kDownloadLane{"downloads", std::numeric_limits<int>::max(), 0, false, true};
