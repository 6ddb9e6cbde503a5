#pragma once
// The view of a multi-teacher session: the encoder that pushes this teacher's camera and
// microphone, and the three stream views of the master and the two slave teachers. The
// encoder and the views that fail are started again after a growing wait.

#include "broadcast/restartbackoff.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class EncoderRunner;
class QtAVPlayWidget2;
namespace Ui {
class VideoSession;
}

class VideoSession : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSession(QWidget* parent = nullptr);
    ~VideoSession() override;

    // Pushes to pushUrl (when it is an RTMP address) and plays the three pulls a second later.
    void startSession(const QString& pushUrl, const QString& masterPull, const QString& slave1Pull,
                      const QString& slave2Pull, const QString& micName, const QString& cameraName);
    // Stops the three views; no replay follows.
    void closeVideoSessionWidget();

    bool isPushing() const;
    bool isSessionActive() const { return m_isSessionActive; }
    QStringList arguments() const;
    QProcess* encoder() const;
    // Quick failures of the encoder in a row.
    int encoderFailures() const;

signals:
    void closeWidget();

public slots:
    void handleMasterError();
    void handleSlave1Error();
    void handleSlave2Error();
    void replayMaster();
    void replaySlave1();
    void replaySlave2();
    // The push's encoder notifications, handled by its EncoderRunner.
    void processReadyReadStandardOutput();
    void processReadyReadStandradError();
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void againConnectRtmpVideo();
    void handleCancelRtmp();
    void handleRtmpAll();

private:
    // One stream view with its address and the wait before its next replay.
    struct Pull
    {
        QtAVPlayWidget2* view = nullptr;
        const QString* url = nullptr;
        QTimer timer;
        RestartBackoff backoff;
        QElapsedTimer since; // the last replay
    };

    void replay(Pull& pull, const char* name);
    void pullFailed(Pull& pull);

    QString m_pushUrl;
    QString m_masterPull;
    QString m_slave1Pull;
    QString m_slave2Pull;
    QString m_micName;
    QString m_cameraName;
    EncoderRunner* m_encoder;
    Ui::VideoSession* ui;
    bool m_isSessionActive = false;

    Pull m_master;
    Pull m_slave1;
    Pull m_slave2;
};
