/*
 * Decides how a fetched picture is decoded at its shown size, and what that decode will take,
 * before any decoding; then decodes it as decided. plan identifies the format, refuses pictures by
 * JPEG scan count or by dimensions, works out the target size, and then picks a Way and its need
 * for each format, refusing any need above kMaxDecodeBytes. The helpers read a JPEG frame header
 * and a PNG IHDR straight from the bytes. Callers call plan first, optionally shrink the bytes
 * with bytesRead, and then call decode with the same plan.
 */
#include "shownpicture.h"

#include "bmprowreader.h"
#include "jpegdcreader.h"
#include "logprefix.h"
#include "picturebounds.h"
#include "pngrowreader.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// found is set only when a frame header was reached; otherwise the rest stays zero.
struct JpegFrame {
    bool found = false;
    bool progressive = false;
    int components = 0;
    qint64 blocks = 0; // 8 x 8 blocks of all components
};

// For positive values: ceilDiv(10, 8) is 2.
qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// The frame header of a JPEG: its kind and the blocks its components take.
JpegFrame jpegFrame(const QByteArray& bytes)
{
    JpegFrame frame;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    // Starts after the two bytes of the start-of-image marker; each step needs the marker and its
    // two length bytes.
    for (int i = 2; i + 3 < n;) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uchar marker = p[i + 1];
        // Fill bytes, stuffed zeros and the markers without a length are stepped over one byte at
        // a time.
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++i;
            continue;
        }
        const int length = (p[i + 2] << 8) | p[i + 3];
        // Frame headers are C0 to CF except C4, C8 and CC, which are other segments.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Beyond the marker at i come length, precision, height at i+5, width at i+7 and the
        // component count at i+9.
        if (sof && i + 9 < n) {
            frame.found = true;
            frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            const qint64 height = (p[i + 5] << 8) | p[i + 6];
            const qint64 width = (p[i + 7] << 8) | p[i + 8];
            frame.components = p[i + 9];
            int hMax = 1, vMax = 1;
            // Each component's byte at i+11+3c holds its horizontal sampling factor in the high
            // nibble and its vertical one in the low nibble.
            for (int c = 0; c < frame.components && i + 11 + 3 * c < n; ++c) {
                hMax = qMax(hMax, p[i + 11 + 3 * c] >> 4);
                vMax = qMax(vMax, p[i + 11 + 3 * c] & 15);
            }
            for (int c = 0; c < frame.components && i + 11 + 3 * c < n; ++c) {
                const int h = qMax(1, p[i + 11 + 3 * c] >> 4), v = qMax(1, p[i + 11 + 3 * c] & 15);
                // For example, a 100x100 colour picture sampled 4:2:0: Y (2,2) takes 13*13 = 169
                // blocks, and Cb and Cr (1,1) take 7*7 = 49 each, 267 in all.
                frame.blocks += ceilDiv(ceilDiv(width * h, hMax), 8) * ceilDiv(ceilDiv(height * v, vMax), 8);
            }
            return frame;
        }
        // Scan data or the end comes before any frame header: nothing found.
        if (marker == 0xDA || marker == 0xD9)
            return frame;
        // The length counts its own two bytes, so the next marker begins at i + 2 + length.
        i += 2 + length;
    }
    return frame;
}

struct PngHeader {
    int depth = 0;
    bool interlaced = false;
};

PngHeader pngHeader(const QByteArray& bytes)
{
    PngHeader header;
    // After the 8-byte signature and the chunk length, IHDR's type sits at 12; depth is at 24 and
    // the interlace method at 28. Without it, depth stays 0, which counts as 4 bytes a pixel.
    if (bytes.size() >= 29 && bytes.mid(12, 4) == "IHDR") {
        header.depth = uchar(bytes.at(24));
        header.interlaced = bytes.at(28) != 0;
    }
    return header;
}

// The largest of 8, 4, 2 and 1 at which a JPEG decoded scaled down still covers target.
int jpegScale(const QSize& size, const QSize& target)
{
    // For example, 1000x600 shown at 200x100: 8 gives 125, too narrow; 4 gives 250x150, so 4.
    for (int scale : {8, 4, 2}) {
        if (ceilDiv(size.width(), scale) >= target.width() && ceilDiv(size.height(), scale) >= target.height())
            return scale;
    }
    return 1;
}

// The bytes of a picture for the image reader, which reads them a piece at a time: once stop
// is set no more come, and the reader gives up where it is.
class StoppableBuffer : public QBuffer
{
public:
    explicit StoppableBuffer(const std::atomic_bool* stop)
        : m_stop(stop)
    {
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // -1 is a read error to the image reader, so it stops at the piece it is on.
        return m_stop && m_stop->load(std::memory_order_relaxed) ? -1 : QBuffer::readData(data, maxSize);
    }

private:
    const std::atomic_bool* m_stop;
};

// reader reads bytes as format, which it never guesses from them.
void readAs(QImageReader* reader, QBuffer* buffer, const QByteArray& bytes, const QByteArray& format)
{
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    reader->setDevice(buffer);
    reader->setFormat(format);
    // Both switches off make the reader use format alone, whatever the bytes look like.
    reader->setAutoDetectImageFormat(false);
    reader->setDecideFormatFromContent(false);
}

qint64 pixelsOf(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

} // namespace

ShownPicture::Plan ShownPicture::plan(const QByteArray& bytes, const QSize& shown, bool keepAspect)
{
    Plan plan;
    plan.format = PictureBounds::pictureFormat(bytes);
    if (plan.format.isEmpty()) {
        LOG_DEBUG << "picture refused: not PNG, JPEG, GIF or BMP";
        return plan;
    }
    if (plan.format == "jpeg" && PictureBounds::jpegScans(bytes, PictureBounds::kMaxJpegScans)
                                     > PictureBounds::kMaxJpegScans) {
        LOG_DEBUG << "picture refused: a JPEG of more than" << PictureBounds::kMaxJpegScans << "scans";
        return plan;
    }
    QBuffer buffer;
    QImageReader reader;
    readAs(&reader, &buffer, bytes, plan.format);
    // A BMP stored top row first tells its height as a negative number.
    plan.size = QSize(qAbs(reader.size().width()), qAbs(reader.size().height()));
    const qint64 pixels = pixelsOf(plan.size);
    // Formats the reader can scale while decoding escape the whole-picture pixel cap.
    const bool scalesWhileDecoding = reader.supportsOption(QImageIOHandler::ScaledSize);
    if (!plan.size.isValid() || plan.size.width() > PictureBounds::kMaxPictureSide
        || plan.size.height() > PictureBounds::kMaxPictureSide || pixels > PictureBounds::kMaxPicturePixels
        || (!scalesWhileDecoding && pixels > PictureBounds::kMaxWholePicturePixels)) {
        LOG_DEBUG << "picture refused, size" << plan.size << plan.format;
        return plan;
    }
    // An empty shown size still gives a 1x1 target.
    const QSize within = shown.expandedTo(QSize(1, 1));
    if (plan.size.width() <= within.width() && plan.size.height() <= within.height())
        plan.target = plan.size;
    else if (keepAspect)
        plan.target = plan.size.scaled(within, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    else
        plan.target = within.boundedTo(plan.size);
    const bool scaled = plan.target != plan.size;
    const qint64 shownBytes = pixelsOf(plan.target) * 4;

    if (plan.format == "jpeg") {
        const JpegFrame frame = jpegFrame(bytes);
        const int scale = jpegScale(plan.size, plan.target);
        const qint64 decoded = ceilDiv(plan.size.width(), scale) * ceilDiv(plan.size.height(), scale) * 4;
        // grey, colour, or CMYK (four components)
        const bool dcReadable = frame.progressive && frame.components >= 1 && frame.components <= 4
                                && frame.components != 2;
        // A progressive decode holds 64 coefficients of 2 bytes for every block.
        const qint64 coefficients = frame.blocks * 64 * 2;
        // One 2-byte DC value a block, the eighth-size picture at 4 bytes a pixel, and the shown
        // image.
        const qint64 dcNeed = frame.blocks * 2 + ceilDiv(plan.size.width(), 8) * ceilDiv(plan.size.height(), 8) * 4
                              + shownBytes;
        // The DC coefficients give the picture at an eighth, so this way is taken at once only
        // when an eighth still covers the target.
        if (dcReadable && scale == 8) {
            plan.way = JpegDc;
            plan.need = dcNeed;
        } else {
            plan.way = Whole;
            plan.need = (frame.progressive ? coefficients : 0) + decoded + (scaled ? shownBytes : 0);
            // A smaller eighth, which decode then enlarges, is preferred to refusal.
            if (plan.need > kMaxDecodeBytes && dcReadable) {
                // Shown from its eighth: the whole picture would take more than a decode may.
                LOG_DEBUG << "progressive picture read from its eighth, size" << plan.size;
                plan.way = JpegDc;
                plan.need = dcNeed;
            }
        }
    } else if (plan.format == "png") {
        const PngHeader header = pngHeader(bytes);
        if (scaled) {
            // Row by row, and an interlaced picture pass by pass, summed into the shown size.
            plan.way = PngRows;
            plan.need = PngRowReader::need(plan.size.width(), plan.target, header.depth, header.interlaced);
        } else {
            // No larger than shown: read whole, at 8 bytes a pixel for 16 bits a channel.
            plan.way = Whole;
            plan.need = pixels * (header.depth > 8 ? 8 : 4);
        }
    } else if (plan.format == "bmp" && scaled && BmpRowReader::readable(bytes)) {
        // Row by row into the shown size; a BMP that it does not read is read whole.
        plan.way = BmpRows;
        plan.need = BmpRowReader::need(plan.size.width(), plan.target);
    } else {
        plan.way = Whole;
        // GIF, BMP not read row by row, and any other format: the whole picture, plus the shown
        // copy when scaled.
        plan.need = pixels * 4 + (scaled ? shownBytes : 0);
    }
    // Checked last, so it applies to every way.
    if (plan.need > kMaxDecodeBytes) {
        LOG_DEBUG << "picture refused: decoding it takes" << plan.need / 1024 << "KiB, size" << plan.size
                  << plan.format;
        plan.way = Refused;
    }
    return plan;
}

QByteArray ShownPicture::bytesRead(const QByteArray& bytes, const Plan& plan)
{
    // Only the JpegDc way reads less than all of the bytes.
    return plan.way == JpegDc ? JpegDcReader::withoutAcScans(bytes) : bytes;
}

QImage ShownPicture::decode(const QByteArray& bytes, const Plan& plan, const std::atomic_bool* stop)
{
    QImage image;
    switch (plan.way) {
    case Refused:
        return QImage();
    case JpegDc:
        image = JpegDcReader::read(bytes, stop);
        break;
    case PngRows:
        image = PngRowReader::read(bytes, plan.target, stop);
        break;
    case BmpRows:
        image = BmpRowReader::read(bytes, plan.target, stop);
        break;
    case Whole: {
        StoppableBuffer buffer(stop);
        QImageReader reader;
        readAs(&reader, &buffer, bytes, plan.format);
        // Readers that cannot scale decode at full size and are scaled below.
        if (plan.target != plan.size && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(plan.target);
        image = reader.read();
        if (image.isNull())
            LOG_DEBUG << "picture does not decode" << reader.errorString();
        break;
    }
    }
    // The stop is checked again, so a decode that finished after a stop still gives null.
    if (image.isNull() || (stop && stop->load()))
        return QImage();
    // Covers a JpegDc eighth and any reader that ignored the scaled size.
    if (image.size() != plan.target)
        image = image.scaled(plan.target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}
