#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in a terminal) as a Qt signal in
// the event loop, so that the client can stop its broadcast cleanly before it exits. The
// handler only writes the signal's number to a pipe that a socket notifier watches.
// One object at a time; its destruction restores the handlers it replaced.

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
};

} // namespace platform
