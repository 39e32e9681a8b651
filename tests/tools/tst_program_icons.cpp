// The Windows icon file written from the program icon's drawings: read back
// with Qt's own icon reader, every size must come back whole.
#include "ico_file.h"
#include "program_icon.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>

namespace {

// A picture whose pixels all differ, with transparent and half-transparent parts.
QImage pattern(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int alpha = x < size / 4 ? 0 : (y < size / 2 ? 128 : 255);
            image.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, alpha));
        }
    }
    return image;
}

QList<QImage> readIcons(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        images.append(reader.read());
    }
    return images;
}

// The same pixels as they are shown: compared premultiplied, since the reader
// hands them back that way (a transparent pixel has no colour left, a
// half-transparent one keeps only what shows).
bool samePixels(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class ProgramIconsTest : public QObject {
    Q_OBJECT

private slots:
    void readsBackEverySize();
    void marksTransparentPixelsInTheMask();
    void refusesSizesTheFormatCannotHold_data();
    void refusesSizesTheFormatCannotHold();
    void drawsTheIconAtEverySize_data();
    void drawsTheIconAtEverySize();
};

void ProgramIconsTest::readsBackEverySize() {
    // Odd widths check the mask rows' padding, 256 the size byte's 0.
    const QList<int> sizes = {16, 24, 33, 48, 64, 128, 256};
    QList<QImage> images;
    for (int size : sizes)
        images.append(pattern(size));

    const QList<QImage> back = readIcons(icoFile(images));
    QCOMPARE(back.size(), sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QCOMPARE(back[i].size(), QSize(sizes[i], sizes[i]));
        QVERIFY2(samePixels(back[i], images[i]), qPrintable(QString::number(sizes[i])));
    }
}

void ProgramIconsTest::marksTransparentPixelsInTheMask() {
    // Readers that ignore the alpha channel go by the mask:
    // one bit a pixel, set where it is transparent, each row padded to four
    // bytes. 33 pixels take two 32-bit words; the left quarter is clear.
    const QByteArray file = icoFile({pattern(33)});
    const auto u32 = [&](qsizetype at) {
        return quint32(quint8(file[at])) | quint32(quint8(file[at + 1])) << 8 |
               quint32(quint8(file[at + 2])) << 16 | quint32(quint8(file[at + 3])) << 24;
    };
    const quint32 size = u32(6 + 8);
    const quint32 offset = u32(6 + 12);
    const quint32 colour = 40 + 33 * 33 * 4;
    QCOMPARE(size, colour + 33 * 8);
    QCOMPARE(quint32(file.size()), offset + size);
    QCOMPARE(file.mid(offset + colour, 8).toHex(), QByteArray("ff00000000000000"));
    QCOMPARE(file.mid(offset + colour + 32 * 8, 8).toHex(), QByteArray("ff00000000000000"));
}

void ProgramIconsTest::refusesSizesTheFormatCannotHold_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("empty") << QSize(0, 0);
    QTest::newRow("too wide") << QSize(257, 16);
    QTest::newRow("too tall") << QSize(16, 257);
}

void ProgramIconsTest::refusesSizesTheFormatCannotHold() {
    QFETCH(QSize, size);
    QImage odd(size, QImage::Format_ARGB32);
    odd.fill(Qt::red);
    QVERIFY(icoFile({pattern(16), odd}).isEmpty());
}

void ProgramIconsTest::drawsTheIconAtEverySize_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("22") << 22;
    QTest::newRow("256") << 256;
}

void ProgramIconsTest::drawsTheIconAtEverySize() {
    QFETCH(int, size);
    // The drawing fills the canvas at every size: the corners stay clear
    // (a rounded square), and its middle and its far edge are covered.
    const QImage icon = programIconImage(size);
    QCOMPARE(icon.size(), QSize(size, size));
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size - size / 16 - 1)), 255);
}

QTEST_GUILESS_MAIN(ProgramIconsTest)
#include "tst_program_icons.moc"
