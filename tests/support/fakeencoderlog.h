#pragma once
// The start log of tests/fixtures/fake-encoder, the stand-in encoder: one line per start with
// its arguments, in a file of the test's HOME.
//
//   FakeEncoderLog m_encoderLog{"encoder-starts.log"};   // member of the test object
//   m_encoderLog.reset();                                // in init(): empty, and in use
//   QTRY_COMPARE_WITH_TIMEOUT(m_encoderLog.starts().size(), 1, 10000);

#include <QString>
#include <QStringList>

class FakeEncoderLog
{
public:
    explicit FakeEncoderLog(const QString& fileName);

    // The program to give the client as its encoder.
    static QString program();

    QString path() const;
    // Empties the log and points the fake encoder at it (FAKE_ENCODER_LOG).
    void reset() const;
    // One line per encoder start since the last reset(), with its arguments.
    QStringList starts() const;

private:
    QString m_fileName;
};
