// Writes the program icon in the sizes the platforms ask for, drawn afresh at
// each size from the same drawing as the branding picture:
//
//   program_icons <output folder>
//
// <output folder>/molvane.ico                      the Windows program icon
// <output folder>/hicolor/<n>x<n>/apps/molvane.png  the desktop icon theme sizes

#include "ico_file.h"
#include "program_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdio>

namespace {

constexpr int kWindowsSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program_icons <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (const int size : kThemeSizes) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        ok &= out.mkpath(folder);
        ok &= programIconImage(size).save(out.filePath(folder + QStringLiteral("/molvane.png")));
    }

    QList<QImage> images;
    for (const int size : kWindowsSizes)
        images.append(programIconImage(size));
    QFile ico(out.filePath(QStringLiteral("molvane.ico")));
    const QByteArray bytes = icoFile(images);
    ok &= !bytes.isEmpty() && ico.open(QIODevice::WriteOnly) && ico.write(bytes) == bytes.size();
    if (!ok)
        std::fprintf(stderr, "program_icons: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
