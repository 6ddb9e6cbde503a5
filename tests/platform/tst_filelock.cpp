// The lock a holder keeps is on the file its path names: a lock file that another holder
// removes or replaces between this one's open and its lock is let go, and the file the path
// names now is locked, so that two holders never both hold. The other holder's step in
// between is forced: flock() here runs it just before the lock is taken.

#include "platform/filelock.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

enum class Step { None, Remove, Replace };
Step g_step = Step::None;
QByteArray g_path;

// What another holder does between this one's open and its lock: removes the lock file as it
// lets go, or puts another in its place.
void otherHolder()
{
    const Step step = g_step;
    g_step = Step::None;  // once
    if (step == Step::Remove) {
        ::unlink(g_path.constData());
    } else if (step == Step::Replace) {
        const QByteArray other = g_path + ".new";
        ::close(::open(other.constData(), O_RDWR | O_CREAT, 0644));
        ::rename(other.constData(), g_path.constData());
    }
}

} // namespace

// Takes the place of the C library's flock for the FileLock of this program.
extern "C" int flock(int fd, int operation)
{
    static const auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    if (operation & LOCK_EX)
        otherHolder();
    return real(fd, operation);
}

class tst_FileLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void holdsTheFileItsPathNames_data();
    void holdsTheFileItsPathNames();
};

void tst_FileLock::holdsTheFileItsPathNames_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("left in place") << int(Step::None);
    QTest::newRow("removed after it was opened") << int(Step::Remove);
    QTest::newRow("replaced after it was opened") << int(Step::Replace);
}

void tst_FileLock::holdsTheFileItsPathNames()
{
    QFETCH(int, step);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("records.lock"));
    g_path = QFile::encodeName(path);
    g_step = Step(step);
    platform::FileLock first(path);
    QVERIFY2(first.tryLock(), qPrintable(first.errorString()));
    QCOMPARE(g_step, Step::None);
    QVERIFY(QFile::exists(path));
    // a second holder of the same path finds it taken
    platform::FileLock second(path);
    QVERIFY(!second.tryLock());
    QCOMPARE(second.error(), platform::FileLock::Busy);
    first.unlock();
    QVERIFY2(second.tryLock(), qPrintable(second.errorString()));
}

ORVANTO_TEST_MAIN(tst_FileLock)
#include "tst_filelock.moc"
