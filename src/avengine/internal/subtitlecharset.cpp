/*
 * Picks a text codec for subtitle bytes in a fixed order (byte-order mark, then "System", then a
 * named codec, then detection) and decodes the bytes with it. looksLikeText() screens out binary
 * files before any of this.
 */
#include "subtitlecharset.h"

#include <QTextCodec>
#include <QtDebug>

#include <uchardet/uchardet.h>

namespace QtAV {
namespace internal {

namespace {

QTextCodec* detectCodec(const QByteArray& raw)
{
    QByteArray name;
    if (uchardet_t ud = uchardet_new()) {
        if (uchardet_handle_data(ud, raw.constData(), size_t(raw.size())) == 0) {
            uchardet_data_end(ud);
            name = uchardet_get_charset(ud);
        }
        uchardet_delete(ud);
    }
    // Plain ASCII: uchardet names it "ASCII"; UTF-8 reads it the same.
    if (name == "ASCII")
        name = "UTF-8";
    // A name that uchardet gives but Qt does not know falls through to the UTF-8 test.
    if (QTextCodec* codec = name.isEmpty() ? nullptr : QTextCodec::codecForName(name))
        return codec;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    // Decoding once with a state counts the invalid sequences; any invalid sequence makes GB18030
    // the last guess.
    utf8->toUnicode(raw.constData(), raw.size(), &state);
    if (state.invalidChars == 0)
        return utf8;
    return QTextCodec::codecForName("GB18030");
}

QTextCodec* bomCodec(const QByteArray& raw)
{
    QTextCodec* none = nullptr;
    // Only a UTF-8, UTF-16 or UTF-32 byte-order mark yields a codec; without one the default,
    // null, is returned.
    return QTextCodec::codecForUtfText(raw, none);
}

} // namespace

bool looksLikeText(const QByteArray& raw)
{
    // NUL bytes are rare in 8-bit text but common in UTF-16 and binary data, which is why the
    // byte-order mark is checked first.
    return bomCodec(raw) || !raw.left(4096).contains('\0');
}

QString decodeSubtitleText(const QByteArray& raw, const QByteArray& charset, QByteArray* used)
{
    QTextCodec* codec = bomCodec(raw);
    if (!codec && charset == "System")
        codec = QTextCodec::codecForLocale();
    if (!codec && !charset.isEmpty() && charset != "AutoDetect") {
        codec = QTextCodec::codecForName(charset);
        if (!codec)
            qWarning("unknown subtitle charset '%s', detecting it instead", charset.constData());
    }
    if (!codec)
        codec = detectCodec(raw);
    if (used)
        *used = codec->name();
    QString text = codec->toUnicode(raw);
    // The byte-order mark is no part of the text (the UTF-16LE/BE codecs keep it).
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

} // namespace internal
} // namespace QtAV
