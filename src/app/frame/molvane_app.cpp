#include "app/frame/molvane_app.h"

#include "ui/legacy_controls.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QPalette>

namespace theme {

QStringList fontFamilies() {
    return {QStringLiteral("Arial"), QStringLiteral("Apple SD Gothic Neo"),
            QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"),
            QStringLiteral("sans-serif")};
}

void apply(QApplication& app) {
    app.setApplicationName(QStringLiteral("Molvane"));
    app.setApplicationDisplayName(QStringLiteral("Molvane"));
    // The toolkit's own texts stay English; the program picks every text of
    // its own from its language flag.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Before font and palette: a new style would start from its own palette.
    applyLegacyTheme(app);

    QFont font;
    font.setFamilies(fontFamilies());
    font.setPixelSize(kBodyPixelSize);
    app.setFont(font);

    const QColor seed = QColor::fromRgba(kSeed);
    const QColor background = QColor::fromRgba(kBackground);
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Button, background);
    palette.setColor(QPalette::Highlight, seed);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, seed);
    app.setPalette(palette);
}

} // namespace theme
