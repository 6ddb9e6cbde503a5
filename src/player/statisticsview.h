#pragma once
// The "Media info" window: the playback statistics of the open medium in a two-column tree
// (source, video, audio and their metadata); "FPS Now" is refreshed every second while the
// window is shown.

#include <QtAV/Statistics.h>

#include <QDialog>
#include <QList>

class QTreeWidget;
class QTreeWidgetItem;

class StatisticsView : public QDialog
{
    Q_OBJECT
public:
    explicit StatisticsView(QWidget* parent = nullptr);
    void updateStatistics(const QtAV::Statistics& s);

protected:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    QList<QTreeWidgetItem*> addChildren(QTreeWidgetItem* parent, const QStringList& keys);
    static void setValues(const QList<QTreeWidgetItem*>& items, const QVariantList& values);
    static void setMetadata(QTreeWidgetItem* item, const QHash<QString, QString>& metadata);

    QTreeWidget* mpView;
    QList<QTreeWidgetItem*> mBaseItems;
    QList<QTreeWidgetItem*> mVideoItems;
    QList<QTreeWidgetItem*> mAudioItems;
    QtAV::Statistics mStatistics;
    int mTimer = 0;
    QTreeWidgetItem* mpFPS = nullptr;
    QTreeWidgetItem* mpMetadata = nullptr;
    QTreeWidgetItem* mpAudioMetadata = nullptr;
    QTreeWidgetItem* mpVideoMetadata = nullptr;
};
