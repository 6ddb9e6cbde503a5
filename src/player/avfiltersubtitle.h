#pragma once
// Draws subtitles into the video through libavfilter's subtitles filter. It finds a
// subtitle file beside the medium that is about to play, reads it (Unicode byte-order marks
// detected, else the locale's encoding) into a UTF-8 copy in a private folder of this user,
// and reports whether the filter graph could be configured. The copies are removed when the
// filter goes away or the application quits.

#include <QtAV/LibAVFilter.h>

#include <QHash>
#include <QPointer>
#include <QTemporaryDir>

namespace QtAV {
class AVPlayer;
}

class AVFilterSubtitle : public QtAV::LibAVFilterVideo
{
    Q_OBJECT
    Q_PROPERTY(bool autoLoad READ autoLoad WRITE setAutoLoad NOTIFY autoLoadChanged)
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
public:
    // Installs itself on the player; auto-load starts off.
    explicit AVFilterSubtitle(QtAV::AVPlayer* player, QObject* parent = nullptr);
    ~AVFilterSubtitle() override;

    bool autoLoad() const;
    QString file() const;
    // True when the filter graph text was set.
    bool setFile(const QString& path);

    // The filter graph text for a subtitle file: the path escaped for the filter's option
    // parser and then for the graph parser, so that any character of a name is kept.
    static QString graphFor(const QString& path);

signals:
    void loaded();
    void loadError();
    void fileChanged(const QString& path);
    void autoLoadChanged(bool value);

public slots:
    void setAutoLoad(bool value);
    void findAndSetFile(const QString& path);
    void onPlayerStart();

private slots:
    void onStatusChanged();

private:
    QString makeUtf8Copy(const QString& path);

    bool m_auto = false;
    QPointer<QtAV::AVPlayer> m_player; // not owned; may go away first
    QString m_file;
    QHash<QString, QString> m_u8Files;
    QTemporaryDir m_cacheDir;
};
