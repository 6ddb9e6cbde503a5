/*
 * Reads the channel list once into a tree of categories and channels. Each channel keeps its URL
 * in column 1, which the one-column view does not show. A double click emits the row's name and
 * that URL.
 */
#include "tvview.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TVView::TVView(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("Online TV channels"));
    mpView = new QTreeWidget();
    mpView->setAnimated(true);
    mpView->setHeaderHidden(true);
    mpView->setColumnCount(1);
    connect(mpView, SIGNAL(itemDoubleClicked(QTreeWidgetItem*,int)), this, SLOT(onItemDoubleClick(QTreeWidgetItem*,int)));
    auto* vl = new QVBoxLayout(this);
    vl->addWidget(mpView);
    // Deferred to the event loop, so construction finishes before the file is read.
    QTimer::singleShot(0, this, SLOT(load()));
}

void TVView::load()
{
    QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/tv.ini");
    // Without tv.ini beside the executable the resource copy is used; an unreadable file leaves
    // the tree empty.
    if (!QFile::exists(path))
        path = QStringLiteral(":/tv.ini");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    // Channels listed before any category line go under this unnamed group.
    QTreeWidgetItem* category = new QTreeWidgetItem(mpView);
    category->setExpanded(true);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A line without '=' starts a new category; otherwise it splits at the first '=', so
        // "A=b=c" gives name A and URL b=c.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            category = new QTreeWidgetItem(mpView, QStringList() << line);
            continue;
        }
        auto* channel = new QTreeWidgetItem(category);
        channel->setData(0, Qt::DisplayRole, line.left(eq));
        channel->setData(1, Qt::EditRole, line.mid(eq + 1));
    }
    mpView->resizeColumnToContents(0);
}

void TVView::onItemDoubleClick(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    emit clicked(item->text(0), item->data(1, Qt::EditRole).toString());
}
