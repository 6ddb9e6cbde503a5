#pragma once
// The pictures decoded last, kept for a while by the address they came from and the size they
// were decoded to, so that a card or advert filled again with the same picture (a page left
// and come back to, whose cards are built anew) shows it at once, and its reply, when it
// brings the same bytes, needs no decode. Least recently used go first once the pictures kept
// take more than kBudgetBytes. Any thread may use it.
//
//   const KeptPictures::Key key{address, QSize(225, 127), false};
//   KeptPictures::keep(key, KeptPictures::digestOf(bytes), image); // after a decode
//   const QImage image = KeptPictures::find(key);                  // null when none is kept
//   ... KeptPictures::find(key, KeptPictures::digestOf(bytes))      // only for the same bytes

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class KeptPictures
{
public:
    static constexpr qint64 kBudgetBytes = qint64(24) << 20;

    // What tells a picture's bytes apart from others'.
    static QByteArray digestOf(const QByteArray& bytes);

    // A picture as it was asked for: fetched from address (with its query: another query may
    // be another picture), decoded to fit in shown, to shown exactly unless keepAspect.
    struct Key {
        QString address;
        QSize shown;
        bool keepAspect = false;
    };

    // Keeps image, decoded as key says from bytes of digest.
    static void keep(const Key& key, const QByteArray& digest, const QImage& image);
    // The picture kept for key, and where digest is given, only one decoded from bytes of that
    // digest; null when there is none.
    static QImage find(const Key& key, const QByteArray& digest = QByteArray());
    // Forgets every picture (for a fixture).
    static void clear();
};
