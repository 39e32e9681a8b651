/*
 * Checks the look and behaviour of the legacy button, dropdown, field label, input decoration and
 * application theme. Widgets are laid out, shown or grabbed into an image, and then their sizes,
 * signal counts and single pixels are compared with fixed values. Qt Test runs the slots in the
 * order they are declared. The two theme tests come last, and since they style the whole
 * application, a test added after them would run with the theme applied.
 */
#include "ui/legacy_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

class LegacyControlsTest : public QObject {
    Q_OBJECT

private slots:
    void buttonIs28HighAndGreyWhenDisabled();
    void buttonShowsItsPictureInsteadOfTheLabel();
    void powerSignIsDrawnWhateverTheFont();
    void dropdownSettersStayQuiet();
    void dropdownShowsTheHintWhileNothingIsSelected();
    void dropdownReportsOnlyUserChoices();
    void fieldLabelSitsAboveItsChild();
    void inputDecorationSetsHeightHintAndReadOnly();
    void themeMakesOneLineInputs28High();
    void themeDrawsSquareCheckBoxes();
};

namespace {

// Polishing applies the style before the grab, which also works for a widget that was never shown.
// The tests use widget coordinates as pixel positions, which holds at a device pixel ratio of 1.
QImage render(QWidget& widget) {
    widget.ensurePolished();
    return widget.grab().toImage();
}

} // namespace

void LegacyControlsTest::buttonIs28HighAndGreyWhenDisabled() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new LegacyButton(QStringLiteral("Save"));
    layout->addWidget(button);
    // The window is far taller than the button, so a height of 28 shows that the layout cannot
    // stretch it.
    window.resize(200, 200);
    window.show();
    QCOMPARE(button->height(), 28);
    QCOMPARE(button->minimumWidth(), 20);

    const QImage enabled = render(*button);
    button->setEnabled(false);
    const QImage disabled = render(*button);
    // The label is drawn black when enabled, grey when not.
    const auto darkest = [](const QImage& image) {
        // Finds the lowest grey value, 0 being black and 255 white, leaving out two columns at
        // each side. One dark pixel is enough to lower the result, so thin letters count.
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                least = qMin(least, qGray(image.pixel(x, y)));
        return least;
    };
    QVERIFY(darkest(enabled) < 60);
    QVERIFY(darkest(disabled) > 100);
}

void LegacyControlsTest::buttonShowsItsPictureInsteadOfTheLabel() {
    // The label is much wider than the 10 pixel picture, so if it were drawn too, its strokes
    // would show beside the picture.
    LegacyButton button(QStringLiteral("WWWWWW"));
    button.resize(80, 28);
    QPixmap green(10, 10);
    green.fill(Qt::green);
    button.setIcon(QIcon(green));
    const QImage image = render(button);
    // (40, 14) is the middle of the 80 by 28 button.
    QCOMPARE(QColor(image.pixel(40, 14)), QColor(Qt::green));
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            dark += qGray(image.pixel(x, y)) < 60;
    // The picture itself does not count as dark: pure green has a grey value of 127, above the
    // limit of 60.
    QCOMPARE(dark, 0); // no label
}

void LegacyControlsTest::powerSignIsDrawnWhateverTheFont() {
    LegacyButton button(QString::fromUtf8("⏻"));
    // Large enough that the strokes are pixels apart.
    QFont font = button.font();
    font.setPixelSize(48);
    button.setFont(font);
    button.setButtonHeight(80);
    button.resize(120, 80);
    const QImage image = render(button);
    // The sign is measured from the font: with a line height of 50, side is 40, the bar is probed
    // 10 above the centre and the ring 20 below it.
    const qreal side = button.fontMetrics().height() * 0.8;
    const QPointF centre = QRectF(button.rect()).center();
    const auto ink = [&](qreal x, qreal y) {
        int least = 255; // antialiased strokes spread over neighbouring pixels
        for (int dy = -1; dy <= 1; ++dy)
            least = qMin(least, qGray(image.pixel(int(x), int(y) + dy)));
        return least < 110;
    };
    // The bar above the centre and the ring below it are ink; beside the bar,
    // inside the ring, is the face.
    QVERIFY(ink(centre.x(), centre.y() - side / 4));
    QVERIFY(ink(centre.x(), centre.y() + side / 2));
    // A quarter of side to the left is half way between the centre and the ring, whose radius is
    // side / 2.
    QVERIFY(!ink(centre.x() - side / 4, centre.y()));
    // The ring is open at the top only: closed at its upper left.
    QVERIFY(!ink(centre.x() + side * 0.16, centre.y() - side / 2));
    // This point lies on the ring, 60 degrees left of the top: 0.433 squared plus 0.25 squared is
    // 0.5 squared.
    QVERIFY(ink(centre.x() - side * 0.433, centre.y() - side / 4));
}

void LegacyControlsTest::dropdownSettersStayQuiet() {
    LegacyDropdown box;
    // Both spies are connected before the first setItems(), since filling an empty QComboBox
    // normally selects its first entry and reports that.
    QSignalSpy index(&box, &QComboBox::currentIndexChanged);
    QSignalSpy activated(&box, &QComboBox::activated);
    box.setItems({"A", "B", "C"});
    box.setSelectedIndex(2);
    QCOMPARE(box.currentText(), QStringLiteral("C"));
    // New items keep the selected text when it is still there...
    box.setItems({"C", "D"});
    // "C" moved from index 2 to 0, so the selection follows the text, not the position.
    QCOMPARE(box.currentIndex(), 0);
    // ...and select nothing when it is gone.
    box.setItems({"E"});
    QCOMPARE(box.currentIndex(), -1);
    // Checked last, so the counts cover all four setter calls, including those that changed the
    // index.
    QCOMPARE(index.count(), 0);
    QCOMPARE(activated.count(), 0);
}

void LegacyControlsTest::dropdownShowsTheHintWhileNothingIsSelected() {
    LegacyDropdown box;
    box.setItems({"Position", "Velocity"});
    // The hint is not one of the items, so the text shown can only come from the hint.
    box.setHint(QStringLiteral("Torque"));
    QCOMPARE(box.shownText(), QStringLiteral("Torque"));
    box.setSelectedIndex(1);
    // The hint is still set here, but a selected item goes before it.
    QCOMPARE(box.shownText(), QStringLiteral("Velocity"));
    QCOMPARE(box.height(), 28);
    box.setBoxHeight(40);
    QCOMPARE(box.height(), 40);
}

void LegacyControlsTest::dropdownReportsOnlyUserChoices() {
    LegacyDropdown box;
    box.setItems({"A", "B"});
    box.setSelectedIndex(0);
    box.show();
    // Connected after the setters, so only the key press below can be counted.
    QSignalSpy chosen(&box, &QComboBox::textActivated);
    box.setFocus();
    // Steps the selection from index 0 to 1, which is "B".
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("B"));
}

void LegacyControlsTest::fieldLabelSitsAboveItsChild() {
    auto* edit = new QLineEdit;
    LegacyFieldLabel field(QStringLiteral("Drive ID"), edit);
    field.show();
    auto* label = field.findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->font().pixelSize(), 12);
    QCOMPARE(label->x(), 0);
    QCOMPARE(edit->x(), 0);
    // QRect::bottom() is the last row inside the rectangle, so the edit may start no higher than
    // the label's last row.
    QVERIFY(edit->y() >= label->geometry().bottom());
    QCOMPARE(field.child(), edit);
    field.setLabel(QStringLiteral("Baud"));
    QCOMPARE(field.label(), QStringLiteral("Baud"));
    // As small as its content.
    QCOMPARE(field.sizeHint().height(), label->sizeHint().height() + 4 + edit->sizeHint().height());
}

void LegacyControlsTest::inputDecorationSetsHeightHintAndReadOnly() {
    QLineEdit line;
    legacyInputDecoration(&line, 28, QStringLiteral("ID"), true);
    line.show();
    QCOMPARE(line.height(), 28);
    QCOMPARE(line.placeholderText(), QStringLiteral("ID"));
    QVERIFY(line.isReadOnly());
    // Read-only fields are filled light grey, others white.
    QCOMPARE(QColor(render(line).pixel(4, 14)), QColor(0xF0, 0xF0, 0xF0));
    line.setReadOnly(false);
    line.setStyleSheet(line.styleSheet()); // re-evaluate the state rules
    // The same pixel as before, half way down the 28 high field and inside its outline, so only
    // the read-only state differs.
    QCOMPARE(QColor(render(line).pixel(4, 14)), QColor(Qt::white));

    QPlainTextEdit lines;
    // Hint and read-only flag are left out here: the field must stay editable.
    legacyInputDecoration(&lines, 60);
    QCOMPARE(lines.height(), 60);
    QVERIFY(!lines.isReadOnly());
}

void LegacyControlsTest::themeMakesOneLineInputs28High() {
    applyLegacyTheme(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    auto* spin = new QSpinBox;
    layout->addWidget(line);
    layout->addWidget(spin);
    window.resize(300, 300);
    window.show();
    QCOMPARE(line->height(), 28);
    QCOMPARE(line->sizeHint().height(), 28);
    // Text is padded 8 from the outline.
    QStyleOptionFrame option;
    // initFrom() fills in only what every widget has, so the frame's line width is set by hand;
    // the style needs it to place the contents.
    option.initFrom(line);
    option.rect = line->rect();
    option.lineWidth = 1;
    // 1 for the outline plus 8 of padding puts the text at x = 9.
    QCOMPARE(line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line).left(), 9);
    // The outline: grey at the edge, white inside.
    const QImage image = render(*line);
    QCOMPARE(QColor(image.pixel(0, 14)), QColor::fromRgba(legacy::kBorder));
    QCOMPARE(QColor(image.pixel(4, 14)), QColor(Qt::white));
    // The text field inside a spin box keeps the spin box's own look.
    auto* inner = spin->findChild<QLineEdit*>();
    QVERIFY(inner);
    // A theme rule for every QLineEdit would reach this nested one as well and make it 28 high
    // inside its spin box.
    QVERIFY(inner->height() < 28);
}

void LegacyControlsTest::themeDrawsSquareCheckBoxes() {
    applyLegacyTheme(*qApp);
    QCheckBox box(QStringLiteral("On"));
    box.setChecked(true);
    // The box is never shown and has no layout, so it gets its size here; the indicator's place is
    // then worked out from that size.
    box.resize(box.sizeHint());
    const QImage image = render(box);
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    // Checked: filled with the accent colour up to its corners (radius 1).
    const QPoint corner = indicator.topLeft() + QPoint(1, 1);
    // One pixel in from the corner is already filled at radius 1, while a rounder box would show
    // its background there. The mask leaves only red, green and blue to compare.
    QCOMPARE(QColor(image.pixel(corner)).rgb() & 0xFFFFFF,
             QColor::fromRgba(legacy::kFocus).rgb() & 0xFFFFFF);
}

// Widgets and qApp need a full QApplication, which this main creates.
QTEST_MAIN(LegacyControlsTest)
#include "tst_legacy_controls.moc"
