#pragma once
// The personal centre, page 5 of the main window's stack. It hosts the form (MySetting) and
// offers the main window its entry points: which sub-page the next opening shows, the
// download list's two slots, and the microphone and system-sound choices of the broadcast.

#include "absFiles/basemainwid.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class DownLoadWidget;
class MySetting;

class AllInfoWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit AllInfoWidget(QWidget* parent = nullptr);
    ~AllInfoWidget() override;

    // Opens sub-page m_curBtnIndex (0 my space, 1 my messages, 2 my cache, 3 my information,
    // 4 settings) with the header and the personal web space refreshed.
    void refreshMainWid() override;

    // Refreshes the microphone list; the current microphone's name, empty when none.
    QString getMicName();
    bool isMicChecked() const;
    bool isVirMicChecked() const;

    // The stored download records the main window restored, in the order it handed them in.
    QJsonArray downloadRecords() const { return m_downloadRecords; }
    // The download rows shown now (the visible ones and a few beyond), top first.
    QList<DownLoadWidget*> downloadRows() const;
    // The downloads listed, and the row of the one at index (0 on top), scrolled into view.
    int downloadCount() const;
    DownLoadWidget* downloadRow(int index) const;

    MySetting* m_mySetting;
    int m_curBtnIndex = 0;

signals:
    void sendLocalPlay(QString fileUrl);
    void currentMicChanged(QString mic);
    void currentCameraChanged(QString camera);

public slots:
    // A new download asked for on the details page (a details record).
    void handleNewDownload(QJsonObject record);
    // A download record restored from the record store at start-up.
    void handleAddBeforeDownWid(QJsonObject record);

private:
    QJsonArray m_downloadRecords;
};
