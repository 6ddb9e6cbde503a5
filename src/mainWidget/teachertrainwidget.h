#pragma once
// The teacher-training catalogue page (no navigation of the client reaches it): a grid of
// twelve teacher-training cards and the pager. Its records open as live courses.

#include "listpagebase.h"

class TeacherTrainWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit TeacherTrainWidget(QWidget* parent = nullptr);
    ~TeacherTrainWidget() override;

    // Posts the teacher-training list request for the current page number.
    void refreshMainWid() override;
    // The same request; the page has no filter buttons.
    void startPost(QObject* filterButton) override;

signals:
    // A card was pressed: its details record, unchanged.
    void sendMousePressed(QJsonObject record);

public slots:
    // The list reply.
    void slotPostFinished(QNetworkReply* reply) override;
    // Relay of a pressed card.
    void onClickedMousePressed(QJsonObject record);
    void handleHeightChanged();
};
