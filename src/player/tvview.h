#pragma once
// The "Online TV channels" window: channel names grouped by category, read from tv.ini
// beside the program (else the compiled-in copy); a double click hands name and URL on.

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

class TVView : public QWidget
{
    Q_OBJECT
public:
    explicit TVView(QWidget* parent = nullptr);

signals:
    void clicked(const QString& key, const QString& value);

private slots:
    void load();
    void onItemDoubleClick(QTreeWidgetItem* item, int column);

private:
    QTreeWidget* mpView;
};
