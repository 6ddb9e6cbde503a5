/*
 * Makes the FIFO with mode 0600 and starts a thread that, every 5 ms, tries a non-blocking open
 * for writing. That open succeeds only while a reader waits; success sets m_opened and closes at
 * once, so the reader sees end of file.
 */
#include "fifotrap.h"

#include <QFile>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FifoTrap::FifoTrap(const QString& path)
    : m_path(QFile::encodeName(path))
{
    // mkfifo fails when something already exists at the path; made() then reports false, but the
    // thread still runs.
    m_made = ::mkfifo(m_path.constData(), 0600) == 0;
    m_thread = std::thread([this] {
        m_threadId = int(::gettid());
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

FifoTrap::~FifoTrap()
{
    // The flag must be set before join(), or the loop never ends and join() waits forever.
    m_stop = true;
    m_thread.join();
}
