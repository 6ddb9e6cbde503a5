#pragma once
// The personal centre: my space, my messages, my cache (the download list), my
// information and the settings. Its sub-pages come with the page itself; here it keeps the
// sub-page to show, the download records it was given, and the broadcast's audio choices
// (the microphone list and the microphone and system-sound check boxes).

#include "basemainwid.h"

#include <QJsonArray>
#include <QJsonObject>

class CAbsComboBox;
class QCheckBox;

class AllInfoWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit AllInfoWidget(QWidget* parent = nullptr);
    ~AllInfoWidget() override;

    // Shows the sub-page m_curBtnIndex (0 my space, 1 my messages, 2 my cache,
    // 3 my information, 4 settings).
    void refreshMainWid() override;
    void leaveMainWid() override;

    // Refreshes the microphone list; the selected microphone's name, empty when none.
    QString getMicName();
    bool isMicChecked() const;
    bool isVirMicChecked() const;

    // The download records handed to the download list, in order.
    QJsonArray downloadRecords() const { return m_downloadRecords; }

    int m_curBtnIndex = 0;

signals:
    void sendLocalPlay(QString filePath);
    void currentMicChanged(QString name);
    void currentCameraChanged(QString name);

public slots:
    // A record restored from the download-record store.
    void handleAddBeforeDownWid(QJsonObject record);
    // A new download asked for on the details page.
    void handleNewDownload(QJsonObject record);

private:
    void refreshMicList();

    CAbsComboBox* m_micList;
    QCheckBox* m_checkMic;
    QCheckBox* m_checkVirMic;
    QJsonArray m_downloadRecords;
};
