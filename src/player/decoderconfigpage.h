#pragma once
// The decoder page: one row per registered video decoder in priority order. A row's check
// box puts its decoder into the priority list, Up and Down change the order, and each row
// carries a form for that decoder's options. Also converts decoder names and ids.

#include "configpagebase.h"

#include <QtAV/QtAV_Global.h>

#include <QList>
#include <QVariantHash>
#include <QVector>

class DecoderItemWidget;
class QToolButton;
class QVBoxLayout;

class DecoderConfigPage : public ConfigPageBase
{
    Q_OBJECT
public:
    explicit DecoderConfigPage(QWidget* parent = nullptr);

    QString pageTitle() const override;
    void commitUi() override;

    QVariantHash videoCodecOptions() const;
    QVariantHash audioCodecOptions() const;

    static QVector<QtAV::VideoDecoderId> decoderIdsFromNames(const QStringList& names);
    static QStringList decoderNamesFromIds(const QVector<QtAV::VideoDecoderId>& ids);

    // The shared order of all rows and the enabled decoders as last set by a page.
    static QVector<QtAV::VideoDecoderId> uiDecoderOrder();
    static QVector<QtAV::VideoDecoderId> uiPriority();

    // The rows' decoder names in page order.
    QStringList rowNames() const;

public slots:
    void applyToUi() override;

private slots:
    void videoDecoderEnableChanged();
    void priorityUp();
    void priorityDown();
    void onDecSelected(DecoderItemWidget* item);
    void updateDecodersUi();
    void onConfigChanged();

private:
    QStringList checkedNames() const;
    void moveRow(int from, int to);
    void recomputeOrder();

    QToolButton* m_up;
    QToolButton* m_down;
    QList<DecoderItemWidget*> m_decItems;
    DecoderItemWidget* m_selectedDecItem = nullptr;
    QVBoxLayout* m_decLayout;
};
