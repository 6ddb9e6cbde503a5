#include "keptpictures.h"

#include <QCache>
#include <QCryptographicHash>

#include <mutex>

namespace {

struct Kept {
    QImage image;
    QByteArray digest;
};

// The costs are in KiB, which an int holds. The lock is a std::mutex, which ThreadSanitizer
// sees: a picture is kept on a decoding thread and found on the GUI thread.
struct Store {
    std::mutex mutex;
    QCache<QString, Kept> pictures{int(KeptPictures::kBudgetBytes / 1024)};
};

Store& store()
{
    static Store kept;
    return kept;
}

QString keyOf(const KeptPictures::Key& key)
{
    return QStringLiteral("%1x%2%3 ").arg(key.shown.width()).arg(key.shown.height()).arg(key.keepAspect ? QLatin1String("a") : QLatin1String())
           + key.address;
}

} // namespace

QByteArray KeptPictures::digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

void KeptPictures::keep(const Key& key, const QByteArray& digest, const QImage& image)
{
    if (image.isNull() || key.address.isEmpty())
        return;
    const int cost = int(qMax<qint64>(1, image.sizeInBytes() / 1024));
    std::lock_guard<std::mutex> lock(store().mutex);
    store().pictures.insert(keyOf(key), new Kept{image, digest}, cost);
}

QImage KeptPictures::find(const Key& key, const QByteArray& digest)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    const Kept* kept = store().pictures.object(keyOf(key));
    if (!kept || (!digest.isEmpty() && kept->digest != digest))
        return QImage();
    return kept->image;
}

void KeptPictures::clear()
{
    std::lock_guard<std::mutex> lock(store().mutex);
    store().pictures.clear();
}
