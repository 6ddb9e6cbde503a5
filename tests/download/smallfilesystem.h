#pragma once
// A small tmpfs of its own for the full-disk cases (needs the right to mount, as root in the
// test sandbox); filled up on request, unmounted at the end. Mounted over a folder of the
// test's choosing instead, it stands in for that folder's disk: a ramfs, which keeps no user
// attributes, or one made read-only later.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

class SmallFileSystem {
public:
    explicit SmallFileSystem(int kilobytes, const QString& at = QString(), const char* type = "tmpfs")
        : m_path(at.isEmpty() ? m_dir.path() : at)
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        m_mounted = (!at.isEmpty() || m_dir.isValid())
                    && ::mount(type, QFile::encodeName(m_path).constData(), type, 0, options.constData()) == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }

    bool remountReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted.
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    // Takes every free byte; true when the file system is full.
    bool fill()
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1) {
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};
