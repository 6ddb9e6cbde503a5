#pragma once
// Turns the bytes of a text subtitle file into text.

#include <QByteArray>
#include <QString>

namespace QtAV {
namespace internal {

// charset: "AutoDetect" (a byte-order mark, else uchardet's guess, else UTF-8 when the
// bytes are valid UTF-8, else GB18030), "System" (the locale's encoding) or a codec name
// known to QTextCodec (an unknown name falls back to "AutoDetect"). A byte-order mark
// always wins. *used receives the name of the encoding used, when given.
QString decodeSubtitleText(const QByteArray& raw, const QByteArray& charset, QByteArray* used = nullptr);

// Whether the bytes look like text (a byte-order mark, or no NUL in the first 4 KiB).
bool looksLikeText(const QByteArray& raw);

} // namespace internal
} // namespace QtAV
