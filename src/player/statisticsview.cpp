/*
 * Fills the media-info tree. The constructor creates fixed key rows in three lists (source, video,
 * audio) plus three metadata parents. updateStatistics builds value lists in exactly the same
 * order, and setValues pairs keys and values by index. While the window is visible, a one-second
 * timer rewrites only FPS Now from the last Statistics copy. Adding a row means adding its key and
 * its value at the same position.
 */
#include "statisticsview.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

using QtAV::Statistics;

namespace {

// Looks each key up through QObject::tr, so the labels follow the installed translation while the
// value lists stay positional.
QStringList translated(const QStringList& keys)
{
    QStringList out;
    for (const QString& k : keys)
        out << QObject::tr(k.toLatin1().constData());
    return out;
}

// The nine rows shared by video and audio; commonValues must yield its values in this order.
const QStringList kCommonKeys = {QStringLiteral("Available"), QStringLiteral("Codec"),
                                 QStringLiteral("Decoder"), QStringLiteral("Decoder detail"),
                                 QStringLiteral("Total time"), QStringLiteral("Start time"),
                                 QStringLiteral("Bit rate"), QStringLiteral("Frames"), QStringLiteral("FPS")};

QString hms(const QTime& t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QString kbps(int bitRate)
{
    // Integer division truncates: 128999 bit/s shows as 128 Kb/s.
    return QString::number(bitRate / 1000) + QStringLiteral(" Kb/s");
}

// "FPS Now" always holds this text: the row skips a write equal to what it holds, and a
// number 25 would equal the text "25.00", so a refresh at the nominal rate would never show.
QString fpsText(qreal fps)
{
    return QString::number(fps, 'f', 2);
}

QVariantList commonValues(const Statistics::Common& c)
{
    // The codec row shows the short name with the long name in brackets.
    return {c.available,
            QStringLiteral("%1 (%2)").arg(c.codec, c.codec_long),
            c.decoder,
            c.decoder_detail,
            hms(c.total_time),
            hms(c.start_time),
            kbps(c.bit_rate),
            c.frames,
            c.frame_rate};
}

} // namespace

StatisticsView::StatisticsView(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Media info"));
    setModal(false);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    mpView = new QTreeWidget();
    mpView->setAnimated(true);
    mpView->setHeaderHidden(false);
    mpView->setColumnCount(2);
    mpView->setHeaderLabels(QStringList() << tr("Key") << tr("Value"));

    for (const QString& key : translated({QStringLiteral("Url"), QStringLiteral("Format"), QStringLiteral("Bit rate"),
                                          QStringLiteral("Start time"), QStringLiteral("Duration")})) {
        auto* item = new QTreeWidgetItem(QStringList() << key);
        mpView->addTopLevelItem(item);
        mBaseItems << item;
    }
    mpMetadata = new QTreeWidgetItem(QStringList() << QObject::tr("Metadata"));
    mpView->addTopLevelItem(mpMetadata);

    auto* video = new QTreeWidgetItem(QStringList() << QObject::tr("Video"));
    mpView->addTopLevelItem(video);
    mVideoItems = addChildren(video, kCommonKeys + QStringList{QStringLiteral("FPS Now"), QStringLiteral("Pixel format"),
                                                               QStringLiteral("Size"), QStringLiteral("Coded size"),
                                                               QStringLiteral("GOP size")});
    // Index 9 is the first key after the nine common ones, FPS Now.
    mpFPS = mVideoItems.at(9);
    // Created after the keyed rows, so it sits last under Video.
    mpVideoMetadata = new QTreeWidgetItem(video, QStringList() << QObject::tr("Metadata"));

    auto* audio = new QTreeWidgetItem(QStringList() << QObject::tr("Audio"));
    mpView->addTopLevelItem(audio);
    mAudioItems = addChildren(audio, kCommonKeys + QStringList{QStringLiteral("Sample format"),
                                                               QStringLiteral("Sample rate"), QStringLiteral("Channels"),
                                                               QStringLiteral("Channel layout"),
                                                               QStringLiteral("Frame size")});
    mpAudioMetadata = new QTreeWidgetItem(audio, QStringList() << QObject::tr("Metadata"));
    video->setExpanded(true);
    audio->setExpanded(true);
    mpView->resizeColumnToContents(0);

    auto* ok = new QPushButton(tr("Ok"));
    connect(ok, SIGNAL(clicked()), this, SLOT(accept()));
    auto* vl = new QVBoxLayout(this);
    vl->addWidget(mpView);
    auto* hl = new QHBoxLayout();
    hl->addStretch();
    hl->addWidget(ok);
    vl->addLayout(hl);
}

QList<QTreeWidgetItem*> StatisticsView::addChildren(QTreeWidgetItem* parent, const QStringList& keys)
{
    QList<QTreeWidgetItem*> items;
    // Children are appended in key order, and the returned list keeps that order for setValues.
    for (const QString& key : translated(keys))
        items << new QTreeWidgetItem(parent, QStringList() << key);
    return items;
}

void StatisticsView::setValues(const QList<QTreeWidgetItem*>& items, const QVariantList& values)
{
    // Stops at the shorter list, so surplus keys keep their last value and surplus values are
    // dropped; cells already holding the value are not rewritten.
    for (int i = 0; i < items.size() && i < values.size(); ++i) {
        if (items.at(i)->data(1, Qt::DisplayRole) != values.at(i))
            items.at(i)->setData(1, Qt::DisplayRole, values.at(i));
    }
}

void StatisticsView::setMetadata(QTreeWidgetItem* item, const QHash<QString, QString>& metadata)
{
    // Old rows are deleted and rebuilt on each update; new rows follow QHash iteration order,
    // which is not sorted.
    qDeleteAll(item->takeChildren());
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        new QTreeWidgetItem(item, QStringList() << it.key() << it.value());
}

void StatisticsView::updateStatistics(const Statistics& s)
{
    // Kept so the timer can read the current display rate between updates.
    mStatistics = s;
    setValues(mBaseItems, {s.url, s.format, kbps(s.bit_rate), hms(s.start_time), hms(s.duration)});
    const Statistics::VideoOnly& v = s.video_only;
    // Position 9 gets the nominal frame rate as text here; the timer then overwrites it with the
    // measured display rate.
    setValues(mVideoItems, commonValues(s.video) + QVariantList{fpsText(s.video.frame_rate), v.pix_fmt,
                                                                QStringLiteral("%1x%2").arg(v.width).arg(v.height),
                                                                QStringLiteral("%1x%2").arg(v.coded_width).arg(v.coded_height),
                                                                v.gop_size});
    const Statistics::AudioOnly& a = s.audio_only;
    setValues(mAudioItems, commonValues(s.audio) + QVariantList{a.sample_fmt, QString::number(a.sample_rate) + QStringLiteral(" Hz"),
                                                                a.channels, a.channel_layout, a.frame_size});
    setMetadata(mpMetadata, s.metadata);
    setMetadata(mpVideoMetadata, s.video.metadata);
    setMetadata(mpAudioMetadata, s.audio.metadata);
}

void StatisticsView::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Each show starts a fresh one-second timer, and hiding kills it.
    mTimer = startTimer(1000, Qt::CoarseTimer);
}

void StatisticsView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    killTimer(mTimer);
    // Zeroed so a late event from the killed timer fails the id check.
    mTimer = 0;
}

void StatisticsView::timerEvent(QTimerEvent* e)
{
    // Other timers and a missing FPS row are ignored.
    if (e->timerId() != mTimer || !mpFPS)
        return;
    mpFPS->setData(1, Qt::DisplayRole, fpsText(mStatistics.video_only.currentDisplayFPS()));
}
