/*
 * Locates the program in the source tree and its start log in the test's home folder. reset()
 * exports the log path through FAKE_ENCODER_LOG and deletes the file; starts() reads the log back,
 * one line per start.
 */
#include "fakeencoderlog.h"

#include "testsupport.h"

#include <QFile>

FakeEncoderLog::FakeEncoderLog(const QString& fileName)
    : m_fileName(fileName)
{
}

QString FakeEncoderLog::program()
{
    return orvanto::test::sourceDir() + QStringLiteral("/tests/fixtures/fake-encoder");
}

QString FakeEncoderLog::path() const
{
    return orvanto::test::homeDir() + QLatin1Char('/') + m_fileName;
}

void FakeEncoderLog::reset() const
{
    qputenv("FAKE_ENCODER_LOG", QFile::encodeName(path()));
    QFile::remove(path());
}

QStringList FakeEncoderLog::starts() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing log gives an empty list, and empty lines are skipped.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
