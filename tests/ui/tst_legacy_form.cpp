/*
 * Checks LegacyForm, which builds Qt widgets from a JSON description of controls and then shows
 * the values its owner passes in. A test composes the JSON, builds and shows a form at a known
 * size, finds widgets by control name, and compares geometry, text, colours or state. Input tests
 * simulate mouse and keys and compare the form's callbacks with a text log, in order. The expected
 * rectangles are designed sizes times LegacyForm::kScale, which works out at 0.8 in the numbers
 * here. Each setValues call stands for the complete current state: a key left out falls back to
 * the description.
 */
#include "core/errors.h"
#include "ui/legacy_controls.h"
#include "ui/legacy_form.h"
#include "ui/legacy_form_values.h"
#include "ui/legacy_form_widgets.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Everything the form reported, in order, as "changed name value",
// "action name" and "press name down|up".
struct Calls {
    // Kept as plain text so that one comparison checks what was reported, with which value and in
    // which order. Tests clear it between steps to look at one gesture at a time.
    QStringList log;
    // The three handlers capture this object's address, so it must stay in place, neither copied
    // nor moved, while the test drives the form. Attach before the first input, since earlier
    // reports are not recorded.
    void attach(LegacyForm& form) {
        form.onChanged = [this](const QString& name, const QVariant& value) {
            // The value goes through QVariant::toString, so a bool is logged as "true" or "false"
            // and a number as its digits; expected entries have to be written in that form.
            log << QStringLiteral("changed %1 %2").arg(name, value.toString());
        };
        form.onAction = [this](const QString& name) { log << QStringLiteral("action ") + name; };
        form.onPress = [this](const QString& name, bool down) {
            log << QStringLiteral("press %1 %2").arg(name, down ? "down" : "up");
        };
    }
};

// Broken JSON is a mistake in the test itself, so it aborts the whole run with the offending text
// instead of failing one row. Valid JSON whose top level is not an object gives an empty object.
QJsonObject parse(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s in %s", qPrintable(error.errorString()), json.constData());
    return document.object();
}

// A form of 500 by 400 whose "$this" holds the given children, shown at exactly
// its scaled size so that the drawing is not stretched.
QByteArray formWith(const QByteArray& children, const QByteArray& controls) {
    // The first argument is a complete JSON list; the second is the inside of an object, without
    // its outer braces. With ["p"] and "p": {...} the result holds "$this" and "p" side by side
    // under "controls". Empty controls add no comma, which would make the JSON invalid. Top-level
    // entries such as "korean" cannot be added this way, so tests that need them write the whole
    // document.
    return R"({"controls": {"$this": {"type": "System.Windows.Forms.UserControl",
               "props": {"ClientSize": [500, 400]}, "children": )" +
           children + "}" + (controls.isEmpty() ? QByteArray() : ", " + controls) + "}}";
}

// The default 400 by 320 is the designed 500 by 400 times 0.8. The form is shown before it is
// returned because isVisible() on a child is false while its window is hidden. The caller owns the
// form, and the widgets found in it die with it.
std::unique_ptr<LegacyForm> show(const QByteArray& json, bool english = false,
                                 QSize size = QSize(400, 320), const QString& assets = {}) {
    auto form = std::make_unique<LegacyForm>(parse(json), english, assets);
    form->resize(size);
    form->show();
    return form;
}

// Searches the whole widget tree by object name and by type, so a control built as another class
// also counts as not found. Many callers use the result without a check; the warning then names
// the control before the test stops on a null pointer.
template <typename T = QWidget> T* find(LegacyForm& form, const QString& name) {
    T* widget = form.findChild<T*>(name);
    if (!widget)
        qWarning("no control %s", qPrintable(name));
    return widget;
}

// Pixel size of a widget's text before the drawing was scaled.
double designedTextSize(const QWidget* widget) {
    // Points become pixels at 72 points to the inch, and dividing by the scale gives the designed
    // size: 7.2 points at 96 dpi are 9.6 pixels, which were 12 before scaling. This works only for
    // fonts set in points, as Qt returns -1 from pointSizeF() for a font set in pixels.
    return widget->font().pointSizeF() * widget->logicalDpiY() / 72.0 / LegacyForm::kScale;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test of its own: it
// fills the table for the slot of the same name, which then runs once per row and builds a new
// form each time. A new test has to be declared here under private slots, or it is not run.
class LegacyFormTest : public QObject {
    Q_OBJECT

private slots:
    void formSizeComesFromThisControl_data();
    void formSizeComesFromThisControl();
    void largerAreaStretchesDockedControlsOnly();
    void dockingPlacesChildrenInReverseOrder_data();
    void dockingPlacesChildrenInReverseOrder();
    void oneLineControlsAreDrawn35High_data();
    void oneLineControlsAreDrawn35High();
    void buttonHeightFollowsTheImageValue();
    void firstChildLiesOnTop();
    void splitContainerPlacesItsPanels_data();
    void splitContainerPlacesItsPanels();
    void groupBoxCaptionSitsOverItsFrame();
    void toolStripWrapsItsItems();
    void colorsAreRead_data();
    void colorsAreRead();
    void textColorAndBackgroundComeFromTheDescription();
    void textSizeFollowsTheFont_data();
    void textSizeFollowsTheFont();
    void languageOverridesReplaceProperties();
    void buttonWithoutCaptionShowsAGlyphLabel_data();
    void buttonWithoutCaptionShowsAGlyphLabel();
    void buttonPicturesComeFromValuesThenDescription();
    void pressAndHoldButtonsReportDownAndUp();
    void labelShowsAtMostThreeLines();
    void textFieldReportsEditsAndEnter();
    void textFieldKeepsItsCaretUnlessTheValueChanged();
    void multilineTextFieldRefreshesInPlace();
    void checkBoxAsksForTheOtherState();
    void dropDownShowsItemsAndTheCurrentValue();
    void dropDownReportsAChoice();
    void disabledControlsCallNothing_data();
    void disabledControlsCallNothing();
    void enabledValueOverridesTheDescription();
    void unavailableValueBecomesATooltip();
    void staleValuesShowGreyedAndSaySoUntilFresh();
    void progressBarShowsTheValueAsAFraction_data();
    void progressBarShowsTheValueAsAFraction();
    void pictureBoxShowsAssetPictures();
    void tabsSwitchPagesAndRememberTheChoice();
    void storedTabBeyondThePagesShowsTheLast();
    void wronglyShapedDescriptionsAreRejected_data();
    void wronglyShapedDescriptionsAreRejected();
};

// --- size and scale --------------------------------------------------------

void LegacyFormTest::formSizeComesFromThisControl_data() {
    QTest::addColumn<QByteArray>("thisProps");
    QTest::addColumn<QSizeF>("expected");
    // 980 by 640 is the size used when the description gives none.
    QTest::newRow("nothing given") << QByteArray("{}") << QSizeF(980, 640);
    QTest::newRow("size") << QByteArray(R"({"Size": [600, 300]})") << QSizeF(600, 300);
    QTest::newRow("client size wins")
        << QByteArray(R"({"Size": [600, 300], "ClientSize": [500, 250]})") << QSizeF(500, 250);
    // A null ClientSize counts as absent, so Size is used and not the default.
    QTest::newRow("null client size")
        << QByteArray(R"({"Size": [600, 300], "ClientSize": null})") << QSizeF(600, 300);
    // Entries fall back one by one: "wide" is replaced by the default width 980, while the valid
    // height 200 is kept.
    QTest::newRow("entry not a number")
        << QByteArray(R"({"ClientSize": ["wide", 200]})") << QSizeF(980, 200);
    // A list without two entries is dropped as a whole, so the 300 is not taken as a width.
    QTest::newRow("too short a list") << QByteArray(R"({"ClientSize": [300]})") << QSizeF(980, 640);
}

void LegacyFormTest::formSizeComesFromThisControl() {
    QFETCH(QByteArray, thisProps);
    QFETCH(QSizeF, expected);
    // The area of 100 by 100 is smaller than each scaled size in the table; the lowest is 200
    // designed, 160 scaled. With a larger area the content would stretch to fill it and its size
    // would say nothing about the design.
    auto form = show(R"({"controls": {"$this": {"type": "Form", "props": )" + thisProps + "}}}",
                     false, QSize(100, 100));
    QCOMPARE(form->designSize(), expected);
    // A small area scrolls over the whole scaled form.
    auto* content = find(*form, "$this");
    QCOMPARE(content->size(), (expected * LegacyForm::kScale).toSize());
}

void LegacyFormTest::largerAreaStretchesDockedControlsOnly() {
    auto form = show(formWith(R"(["placed", "fill"])", R"(
        "placed": {"type": "Panel", "props": {"Location": [10, 20], "Size": [50, 30]}},
        "fill": {"type": "Panel", "props": {"Dock": "Fill", "Size": [10, 10]}})"),
                     false, QSize(800, 600));
    // 800 by 600 exceeds the scaled design of 400 by 320, so the content grows to the area instead
    // of keeping its scaled size.
    QCOMPARE(find(*form, "$this")->size(), QSize(800, 600));
    QCOMPARE(find(*form, "fill")->geometry(), QRect(0, 0, 800, 600));
    // A control placed by Location keeps the fixed scale however large the area is: 10, 20, 50, 30
    // times 0.8 gives 8, 16, 40, 24. The docked control beside it does not push it aside.
    QCOMPARE(find(*form, "placed")->geometry(), QRect(8, 16, 40, 24));

    // The geometry is read straight after the resize, with no event processing in between, so the
    // form has to lay itself out again within the resize and without a new setValues call.
    form->resize(1000, 700);
    QCOMPARE(find(*form, "fill")->geometry(), QRect(0, 0, 1000, 700));
    QCOMPARE(find(*form, "placed")->geometry(), QRect(8, 16, 40, 24));
}

void LegacyFormTest::dockingPlacesChildrenInReverseOrder_data() {
    QTest::addColumn<QByteArray>("json");
    // The rectangles are relative to the control's parent. An invalid QVariant marks a control
    // that must not be seen.
    QTest::addColumn<QVariantMap>("expected"); // control name to scaled rectangle; none: hidden

    // Children are docked from the last to the first: b takes 40 designed (32 scaled) at the top,
    // a the next 30 (24), and fill the remaining 320 - 56 = 264. Dock is accepted as a number or a
    // name; here 1 acts as Top and 5 as Fill.
    QTest::newRow("tops stack from the last child, fill takes the rest")
        << formWith(R"(["fill", "a", "b"])", R"(
            "fill": {"type": "Panel", "props": {"Dock": 5}},
            "a": {"type": "Panel", "props": {"Dock": "Top", "Size": [10, 30]}},
            "b": {"type": "Panel", "props": {"Dock": 1, "Size": [10, 40]}})")
        << QVariantMap{{"b", QRect(0, 0, 400, 32)},
                       {"a", QRect(0, 32, 400, 24)},
                       {"fill", QRect(0, 56, 400, 264)}};
    // The top is last in the list and so placed first across the full width; the left control gets
    // only the 280 pixels below it. The next row swaps the order and with it who owns the corner.
    QTest::newRow("left below an earlier top")
        << formWith(R"(["left", "top"])", R"(
            "left": {"type": "Panel", "props": {"Dock": "Left", "Size": [60, 10]}},
            "top": {"type": "Panel", "props": {"Dock": "Top", "Size": [10, 50]}})")
        << QVariantMap{{"top", QRect(0, 0, 400, 40)}, {"left", QRect(0, 40, 48, 280)}};
    QTest::newRow("left before a top takes the full height")
        << formWith(R"(["top", "left"])", R"(
            "left": {"type": "Panel", "props": {"Dock": "Left", "Size": [60, 10]}},
            "top": {"type": "Panel", "props": {"Dock": "Top", "Size": [10, 50]}})")
        << QVariantMap{{"left", QRect(0, 0, 48, 320)}, {"top", QRect(48, 0, 352, 40)}};
    // Bottom goes first and takes 32 of the 320 pixels, so the right control ends at 288. Its x is
    // 400 - 80 = 320.
    QTest::newRow("right and bottom")
        << formWith(R"(["right", "bottom"])", R"(
            "right": {"type": "Panel", "props": {"Dock": 4, "Size": [100, 10]}},
            "bottom": {"type": "Panel", "props": {"Dock": "Bottom", "Size": [10, 40]}})")
        << QVariantMap{{"bottom", QRect(0, 288, 400, 32)}, {"right", QRect(320, 0, 80, 288)}};
    // Only the vertical position is held at zero: the top of -20 becomes 0, while the left of -10
    // is scaled to -8 and runs off the edge.
    QTest::newRow("negative top raised, negative left kept")
        << formWith(R"(["p"])", R"(
            "p": {"type": "Panel", "props": {"Location": [-10, -20], "Size": [50, 30]}})")
        << QVariantMap{{"p", QRect(-8, 0, 40, 24)}};
    QTest::newRow("size defaults to 100 by 25")
        << formWith(R"(["p"])", R"("p": {"type": "Panel", "props": {"Location": [10, 10]}})")
        << QVariantMap{{"p", QRect(8, 8, 80, 20)}};
    // A control with Visible 0 is left out of the docking, so fill gets the whole area and not the
    // part below a 40 pixel band.
    QTest::newRow("hidden control takes no space")
        << formWith(R"(["fill", "top"])", R"(
            "fill": {"type": "Panel", "props": {"Dock": "Fill"}},
            "top": {"type": "Panel", "props": {"Dock": "Top", "Size": [10, 50], "Visible": 0}})")
        << QVariantMap{{"fill", QRect(0, 0, 400, 320)}, {"top", QVariant()}};
    // Placed from the end, bottom and top1 use up all 400 of the height. The left control is then
    // 0 high and not seen, yet its 60 (48 scaled) still moves top2 to x 48. top2 keeps its own
    // height of 20 although none is left, so it lies over the bottom control.
    QTest::newRow("zero-sized left still takes its width")
        << formWith(R"(["top2", "left", "top1", "bottom"])", R"(
            "top2": {"type": "Panel", "props": {"Dock": "Top", "Size": [10, 25]}},
            "left": {"type": "Panel", "props": {"Dock": "Left", "Size": [60, 10]}},
            "top1": {"type": "Panel", "props": {"Dock": "Top", "Size": [10, 200]}},
            "bottom": {"type": "Panel", "props": {"Dock": "Bottom", "Size": [10, 200]}})")
        << QVariantMap{{"left", QVariant()}, {"top2", QRect(48, 160, 352, 20)}};
}

void LegacyFormTest::dockingPlacesChildrenInReverseOrder() {
    QFETCH(QByteArray, json);
    QFETCH(QVariantMap, expected);
    auto form = show(json);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // Uses findChild directly because a row may expect the control to be absent, and find()
        // would print a warning for that.
        QWidget* widget = form->findChild<QWidget*>(it.key());
        if (!it.value().isValid()) {
            // A control that must not be seen may either have no widget or have a hidden one; both
            // are accepted.
            QVERIFY2(!widget || !widget->isVisible(), qPrintable(it.key()));
            continue;
        }
        QVERIFY2(widget, qPrintable(it.key()));
        QVERIFY2(widget->isVisible(), qPrintable(it.key()));
        QCOMPARE(widget->geometry(), it.value().toRect());
    }
}

void LegacyFormTest::oneLineControlsAreDrawn35High_data() {
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QRect>("expected");
    // Designed at top 50, 21 high: made 35 high at top 43 (34.4 scaled).
    QTest::newRow("text box")
        << QByteArray(R"({"type": "TextBox", "props": {"Location": [0, 50], "Size": [100, 21]}})")
        << QRect(0, 34, 80, 28);
    QTest::newRow("numeric up-down")
        << QByteArray(
               R"({"type": "System.Windows.Forms.NumericUpDown", "props": {"Location": [0, 50], "Size": [100, 21]}})")
        << QRect(0, 34, 80, 28);
    QTest::newRow("combo box")
        << QByteArray(R"({"type": "ComboBox", "props": {"Location": [0, 50], "Size": [100, 21]}})")
        << QRect(0, 34, 80, 28);
    // Multiline fields keep the designed box, since they may hold more than one line: top 50
    // becomes 40, and 21 high becomes 16.8, rounded to 17.
    QTest::newRow("multiline text box keeps its height")
        << QByteArray(
               R"({"type": "TextBox", "props": {"Location": [0, 50], "Size": [100, 21], "Multiline": 1}})")
        << QRect(0, 40, 80, 17);
    // Docking decides the place and width here, so the one-line rule is not applied: the height
    // stays 21 (17 scaled) and the width becomes that of the form.
    QTest::newRow("docked text box keeps its height")
        << QByteArray(R"({"type": "TextBox", "props": {"Dock": "Top", "Size": [100, 21]}})")
        << QRect(0, 0, 400, 17);
    QTest::newRow("wide text button")
        << QByteArray(
               R"({"type": "Button", "props": {"Location": [0, 50], "Size": [100, 21], "Text": "Go"}})")
        << QRect(0, 34, 80, 28);
    QTest::newRow("wide radio button")
        << QByteArray(
               R"({"type": "RadioButton", "props": {"Location": [0, 50], "Size": [100, 21]}})")
        << QRect(0, 34, 80, 28);
    // A button narrower than it is tall is left alone; 20 by 40 becomes 16 by 32 and is not
    // brought to 35 high.
    QTest::newRow("button narrower than tall")
        << QByteArray(R"({"type": "Button", "props": {"Location": [0, 50], "Size": [20, 40]}})")
        << QRect(0, 40, 16, 32);
    // Naming a picture is enough to keep the designed height. The test creates no such file, so
    // the rule does not wait for a picture to load.
    QTest::newRow("button with a picture")
        << QByteArray(
               R"({"type": "Button", "props": {"Location": [0, 50], "Size": [100, 21], "Image": "assets/images/x.png"}})")
        << QRect(0, 40, 80, 17);
    // The mere presence of BackgroundImage counts, even when its value is null.
    QTest::newRow("button with a background picture")
        << QByteArray(
               R"({"type": "Button", "props": {"Location": [0, 50], "Size": [100, 21], "BackgroundImage": null}})")
        << QRect(0, 40, 80, 17);
    // Unlike the radio button above, a check box is not made taller.
    QTest::newRow("check box keeps its height")
        << QByteArray(R"({"type": "CheckBox", "props": {"Location": [0, 50], "Size": [100, 21]}})")
        << QRect(0, 40, 80, 17);
}

void LegacyFormTest::oneLineControlsAreDrawn35High() {
    QFETCH(QByteArray, control);
    QFETCH(QRect, expected);
    auto form = show(formWith(R"(["c"])", "\"c\": " + control));
    QCOMPARE(find(*form, "c")->geometry(), expected);
}

void LegacyFormTest::buttonHeightFollowsTheImageValue() {
    auto form = show(formWith(R"(["b"])", R"(
        "b": {"type": "Button", "props": {"Location": [0, 50], "Size": [100, 21]}})"));
    QCOMPARE(find(*form, "b")->geometry(), QRect(0, 34, 80, 28));
    // An image value counts like an Image property, so the button leaves the one-line rule and
    // goes back to its designed box, top 40 and 17 high. The file need not exist for that.
    form->setValues({{"b.image", "assets/images/none.png"}});
    QCOMPARE(find(*form, "b")->geometry(), QRect(0, 40, 80, 17));
    // An empty map takes the image value away, since values are replaced and not merged. The
    // button is then laid out by its description again, which shows that setValues has to redo the
    // layout and not only the contents.
    form->setValues({});
    QCOMPARE(find(*form, "b")->geometry(), QRect(0, 34, 80, 28));
}

void LegacyFormTest::firstChildLiesOnTop() {
    auto form = show(formWith(R"(["front", "back"])", R"(
        "front": {"type": "Panel", "props": {"Location": [0, 0], "Size": [100, 100]}},
        "back": {"type": "Panel", "props": {"Location": [50, 50], "Size": [100, 100]}})"));
    QWidget* content = find(*form, "$this");
    // Scaled, front covers 0 to 80 and back 40 to 120 in both directions. The point 60, 60 lies in
    // both and must hit the first child; 100, 100 lies only in back.
    QCOMPARE(content->childAt(60, 60)->objectName(), QStringLiteral("front"));
    QCOMPARE(content->childAt(100, 100)->objectName(), QStringLiteral("back"));
}

// Distances and gaps are given in designed units. The row without them splits 400 into halves of
// 200 with a gap of 4: the second panel starts at 204 (163.2, rounded to 163) and is 196 high
// (156.8, rounded to 157). An empty second rectangle means that the panel must be hidden.
void LegacyFormTest::splitContainerPlacesItsPanels_data() {
    QTest::addColumn<QByteArray>("splitProps");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("second");
    // The container fills 500 by 400 (400 by 320 scaled).
    QTest::newRow("stacked, halves by default")
        << QByteArray(R"({"Dock": "Fill", "Orientation": 0})") << QRect(0, 0, 400, 160)
        << QRect(0, 163, 400, 157);
    // Vertical names the direction of the splitter bar, so the panels stand side by side: 100
    // gives a width of 80, the gap of 10 gives 8, and the second panel gets 400 - 88 = 312.
    QTest::newRow("side by side with distance and gap")
        << QByteArray(
               R"({"Dock": "Fill", "Orientation": "Vertical", "SplitterDistance": 100, "SplitterWidth": 10})")
        << QRect(0, 0, 80, 320) << QRect(88, 0, 312, 320);
    // A distance of 900 is cut to the container's 400, which leaves no room for the second panel.
    QTest::newRow("distance limited to the height")
        << QByteArray(R"({"Dock": "Fill", "Orientation": "Horizontal", "SplitterDistance": 900})")
        << QRect(0, 0, 400, 320) << QRect();
}

void LegacyFormTest::splitContainerPlacesItsPanels() {
    QFETCH(QByteArray, splitProps);
    QFETCH(QRect, first);
    QFETCH(QRect, second);
    // The panels are joined to the container by name, with ".Panel1" and ".Panel2" added to its
    // own; its "children" list is empty on purpose to show that it is not needed.
    auto form = show(formWith(R"(["split"])", R"("split": {"type": "SplitContainer", "props": )" +
                                                  splitProps + R"(, "children": []},
        "split.Panel1": {"type": "SplitterPanel", "children": ["inner"]},
        "split.Panel2": {"type": "SplitterPanel"},
        "inner": {"type": "Panel", "props": {"Dock": "Fill"}})"));
    QWidget* one = find(*form, "split.Panel1");
    QWidget* two = find(*form, "split.Panel2");
    QCOMPARE(one->geometry(), first);
    // The inner panel's position is relative to its split panel, so it starts at 0, 0 and has the
    // panel's full size.
    QCOMPARE(find(*form, "inner")->geometry(), QRect(QPoint(0, 0), first.size()));
    if (second.isNull())
        QVERIFY(!two->isVisible());
    else
        QCOMPARE(two->geometry(), second);
}

void LegacyFormTest::groupBoxCaptionSitsOverItsFrame() {
    auto form = show(formWith(R"(["group"])", R"(
        "group": {"type": "GroupBox", "props": {"Location": [10, 10], "Size": [200, 100],
                  "Text": "Motor"}, "children": ["inside"]},
        "inside": {"type": "Label", "props": {"Location": [20, 30], "Size": [50, 20], "Text": "x"}})"));
    auto* group = find<LegacyGroupFrame>(*form, "group");
    QVERIFY(group);
    QCOMPARE(group->geometry(), QRect(8, 8, 160, 80));
    QVERIFY(!group->autoFillBackground()); // transparent: the parent shows through
    // Children are measured from the outer corner of the group box, with nothing added for the
    // frame or the caption: 20, 30 becomes 16, 24.
    QCOMPARE(find(*form, "inside")->geometry(), QRect(16, 24, 40, 16));
    QCOMPARE(group->caption()->text(), QStringLiteral("Motor"));
    QCOMPARE(group->caption()->pos(), QPoint(7, 0));
    // The caption is drawn over the children.
    QCOMPARE(group->children().last(), group->caption());
}

void LegacyFormTest::toolStripWrapsItsItems() {
    auto form = show(formWith(R"(["strip"])", R"(
        "strip": {"type": "ToolStrip", "props": {"Size": [250, 80]}, "children": ["a", "b", "c"]},
        "a": {"type": "ToolStripButton", "props": {"Text": "A", "Size": [5, 5]}},
        "b": {"type": "ToolStripLabel", "props": {"Text": "B"}},
        "c": {"type": "ToolStripButton", "props": {"Text": "C"}})"));
    // Items get a fixed 100 by 30 (80 by 24 scaled) whatever their own Size says, as the 5 by 5 of
    // "a" shows. With a gap of 4 the second starts at 104 (83 scaled). A third would start at 208
    // and end past the strip's width of 250, so it goes to the next row at 34 (27 scaled).
    QCOMPARE(find(*form, "a")->geometry(), QRect(0, 0, 80, 24));
    QCOMPARE(find(*form, "b")->geometry(), QRect(83, 0, 80, 24));
    QCOMPARE(find(*form, "c")->geometry(), QRect(0, 27, 80, 24));
    QVERIFY(qobject_cast<LegacyFormLabel*>(find(*form, "b")));
}

// --- style -----------------------------------------------------------------

void LegacyFormTest::colorsAreRead_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QColor>("expected");
    // Must be the same colour that colorsAreRead passes as its fallback, otherwise the rows for
    // unreadable values compare with the wrong one.
    const QColor fallback(1, 2, 3);
    QTest::newRow("argb list") << QByteArray("[255, 0, 128, 0]") << QColor(0, 128, 0);
    QTest::newRow("rgb list") << QByteArray("[0, 128, 0]") << QColor(0, 128, 0);
    // Numbers outside 0 to 255 keep their low byte and are not clamped: 300 - 256 = 44, 261 - 256
    // = 5, and -1 becomes 255.
    QTest::newRow("low 8 bits") << QByteArray("[300, 261, -1]") << QColor(44, 5, 255);
    QTest::newRow("too short a list") << QByteArray("[1, 2]") << fallback;
    QTest::newRow("qualified name")
        << QByteArray(R"("System.Drawing.Color.Red")") << QColor(255, 0, 0);
    QTest::newRow("lime") << QByteArray(R"("Lime")") << QColor(0, 255, 0);
    QTest::newRow("control") << QByteArray(R"("SystemColors.Control")") << QColor(0xF0, 0xF0, 0xF0);
    QTest::newRow("window text") << QByteArray(R"("ControlText")") << QColor(Qt::black);
    // A real colour name that the reader does not know gives the fallback; it is not passed on to
    // Qt's own name lookup.
    QTest::newRow("unknown name") << QByteArray(R"("Color.Chartreuse")") << fallback;
    // The first of four numbers is alpha and is dropped: 9 would be almost transparent, but the
    // expected colour is opaque.
    QTest::newRow("argb object") << QByteArray(R"({"argb": [9, 10, 20, 30]})")
                                 << QColor(10, 20, 30);
    // An "argb" that is not a list does not end the search; the name under "color" is tried next.
    QTest::newRow("color object") << QByteArray(R"({"argb": "x", "color": "Blue"})")
                                  << QColor(0, 0, 255);
    QTest::newRow("number") << QByteArray("12") << fallback;
}

void LegacyFormTest::colorsAreRead() {
    QFETCH(QByteArray, value);
    QFETCH(QColor, expected);
    // The value is wrapped in an object because parse() returns only a top-level object; a bare
    // list or string would be lost.
    const QJsonValue json = parse("{\"v\": " + value + "}").value("v");
    QCOMPARE(formvalue::color(json, QColor(1, 2, 3)), expected);
}

void LegacyFormTest::textColorAndBackgroundComeFromTheDescription() {
    auto form = show(formWith(R"(["label", "panel", "plain"])", R"(
        "label": {"type": "Label", "props": {"Text": "x", "ForeColor": [255, 0, 128, 0]}},
        "panel": {"type": "Panel", "props": {"BackColor": "Color.White"}, "children": ["label"]},
        "plain": {"type": "Panel", "props": {"Location": [0, 200]}, "children": ["label"]})"));
    QCOMPARE(find(*form, "label")->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QWidget* panel = find(*form, "panel");
    // A Qt child widget paints its Window colour only when autoFillBackground is set, so the
    // palette check below would not be enough to show that the panel turns white.
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::white));
    // Without a BackColor a panel gets the same light grey as the form itself.
    QCOMPARE(find(*form, "plain")->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(find(*form, "$this")->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
}

void LegacyFormTest::textSizeFollowsTheFont_data() {
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<double>("expected");
    QTest::newRow("no font") << QByteArray("null") << 12.0;
    // The designed pixel size is the points times 1.333, here 9 * 1.333 = 11.997. A font without a
    // size, in the next row, is treated as 9 points too.
    QTest::newRow("9 points") << QByteArray(R"({"size": 9})") << 11.997;
    QTest::newRow("size missing") << QByteArray(R"({"name": "Gulim"})") << 11.997;
    // The result is held between 10 and 20 pixels: 30 points would give about 40 and are cut to
    // 20, and 5 points would give 6.7 and are raised to 10 in the row below.
    QTest::newRow("large") << QByteArray(R"({"size": 30})") << 20.0;
    QTest::newRow("small") << QByteArray(R"({"size": 5})") << 10.0;
}

void LegacyFormTest::textSizeFollowsTheFont() {
    QFETCH(QByteArray, font);
    QFETCH(double, expected);
    auto form = show(formWith(R"(["label", "box", "check"])", R"(
        "label": {"type": "Label", "props": {"Text": "x", "Font": )" +
                                                                  font + R"(}},
        "box": {"type": "TextBox", "props": {"Font": )" + font + R"(}},
        "check": {"type": "CheckBox", "props": {"Font": )" + font +
                                                                  R"(}})"));
    // The same font is given to three kinds of control, because each kind has to apply the rule to
    // the widget it creates. The margin of 0.01 is in designed pixels.
    for (const char* name : {"label", "box", "check"})
        QVERIFY2(qAbs(designedTextSize(find(*form, name)) - expected) < 0.01, name);
}

void LegacyFormTest::languageOverridesReplaceProperties() {
    // Language entries stand beside "controls" and replace single properties. English gives only
    // Text, so the width stays 50 (40 scaled); Korean gives Text and Size, so it becomes 100 (80
    // scaled).
    const QByteArray json = R"({"controls": {
        "$this": {"type": "Form", "children": ["l"]},
        "l": {"type": "Label", "props": {"Text": "base", "Size": [50, 20]}}},
        "english": {"l": {"Text": "Speed"}},
        "korean": {"l": {"Text": "속도", "Size": [100, 20]}}})";
    auto english = show(json, true);
    QCOMPARE(find<LegacyFormLabel>(*english, "l")->text(), QStringLiteral("Speed"));
    QCOMPARE(find(*english, "l")->width(), 40);
    auto korean = show(json, false);
    QCOMPARE(find<LegacyFormLabel>(*korean, "l")->text(), QString::fromUtf8("속도"));
    QCOMPARE(find(*korean, "l")->width(), 80);
}

// --- buttons ---------------------------------------------------------------

void LegacyFormTest::buttonWithoutCaptionShowsAGlyphLabel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");
    QTest::newRow("enable") << "jog_enable_mbt"
                            << "" << QString::fromUtf8("⏻");
    QTest::newRow("go") << "go_bt"
                        << "" << QString::fromUtf8("▶");
    // A name that fits neither kind still gets an ellipsis, so that the button is not blank.
    QTest::newRow("neither") << "stop_bt"
                             << "" << QString::fromUtf8("…");
    QTest::newRow("caption wins") << "go_bt"
                                  << "Start"
                                  << "Start";
}

void LegacyFormTest::buttonWithoutCaptionShowsAGlyphLabel() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, label);
    auto form =
        show(formWith("[\"" + name.toUtf8() + "\"]",
                      "\"" + name.toUtf8() + R"(": {"type": "myButton", "props": {"Text": ")" +
                          caption.toUtf8() + "\"}}"));
    auto* button = find<LegacyButton>(*form, name);
    QVERIFY(button);
    QCOMPARE(button->text(), label);
    // These glyphs are text drawn as the caption, not pictures, so the icon has to stay empty.
    QVERIFY(button->icon().isNull());
}

void LegacyFormTest::buttonPicturesComeFromValuesThenDescription() {
    QTemporaryDir assets;
    // Picture paths in the description start with "assets/images" and are looked up below the
    // folder handed to the form, so the same folders are created inside the temporary one.
    QVERIFY(QDir(assets.path()).mkpath("assets/images"));
    // An uneven size of 8 by 4 makes this picture easy to tell from a square drawn glyph.
    QPixmap red(8, 4);
    red.fill(Qt::red);
    QVERIFY(red.save(assets.path() + "/assets/images/red.png"));
    auto form = show(formWith(R"(["pic", "cw_bt", "left_go_bt"])", R"(
        "pic": {"type": "Button", "props": {"Image": {"image": "assets/images/red.png"}, "Size": [40, 40]}},
        "cw_bt": {"type": "Button", "props": {"Text": "CW", "Image": "assets/images/red.png"}},
        "left_go_bt": {"type": "Button"})"),
                     false, QSize(400, 320), assets.path());
    auto* pic = find<LegacyButton>(*form, "pic");
    QVERIFY(!pic->icon().isNull());
    // The icon holds the file's own 8 by 4 pixels, so the picture is not scaled when it is loaded.
    // The Image here is an object with an "image" entry; a plain path string, as for cw_bt, is the
    // other accepted form.
    QCOMPARE(pic->icon().availableSizes().value(0), QSize(8, 4));
    // Named glyphs replace any picture.
    QCOMPARE(find<LegacyButton>(*form, "cw_bt")->icon().availableSizes().value(0), QSize(64, 64));
    QVERIFY(!find<LegacyButton>(*form, "left_go_bt")->icon().isNull());

    // A disabled picture button (a lamp that only shows) keeps its colours.
    form->setValues({{"pic.enabled", false}});
    QVERIFY(!pic->isEnabled());
    const QImage drawn = pic->grab().toImage();
    // Qt greys an icon when its button is disabled, so an exact red in the middle shows that the
    // form supplies the same picture for the disabled state as well.
    QCOMPARE(drawn.pixelColor(drawn.rect().center()), QColor(Qt::red));

    // A value that leads to no picture does not bring back the one in the description: the icon
    // goes and the ellipsis takes its place. The widget is updated and not rebuilt, so the pointer
    // from before setValues stays usable.
    form->setValues({{"pic.image", "not an asset"}});
    QVERIFY(pic->icon().isNull());
    QCOMPARE(pic->text(), QString::fromUtf8("…"));
}

void LegacyFormTest::pressAndHoldButtonsReportDownAndUp() {
    auto form = show(formWith(R"(["cw_bt", "ccw_bt", "other_bt"])", R"(
        "cw_bt": {"type": "Button", "props": {"Location": [0, 0], "Size": [60, 60]}},
        "ccw_bt": {"type": "Button", "props": {"Location": [100, 0], "Size": [60, 60]}},
        "other_bt": {"type": "Button", "props": {"Location": [200, 0], "Size": [60, 60]}})"));
    Calls calls;
    calls.attach(*form);
    auto* cw = find<LegacyButton>(*form, "cw_bt");
    QTest::mousePress(cw, Qt::LeftButton);
    QCOMPARE(calls.log, QStringList{"press cw_bt down"});
    QTest::mouseRelease(cw, Qt::LeftButton);
    // On a normal release the up report comes before the action, so an owner that acts on both
    // sees the hold end first.
    QCOMPARE(calls.log, (QStringList{"press cw_bt down", "press cw_bt up", "action cw_bt"}));

    // Dragging off the button cancels the press: released, no action.
    calls.log.clear();
    auto* ccw = find<LegacyButton>(*form, "ccw_bt");
    QTest::mousePress(ccw, Qt::LeftButton);
    // A move event has no button of its own, so the first button argument is NoButton, and the
    // second states that the left one is still held. Without that the move would look like
    // hovering and not like a drag off the button.
    QMouseEvent away(QEvent::MouseMove, QPointF(-40, -40), ccw->mapToGlobal(QPointF(-40, -40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ccw, &away);
    QTest::mouseRelease(ccw, Qt::LeftButton, {}, QPoint(-40, -40));
    // The move and the release both happen outside the button, yet up is reported just once.
    QCOMPARE(calls.log, (QStringList{"press ccw_bt down", "press ccw_bt up"}));

    // Being disabled while held lets it go as well.
    calls.log.clear();
    QTest::mousePress(cw, Qt::LeftButton);
    // The up report has to arrive during setValues itself, as no release event follows. Otherwise
    // an owner that started something on down would not be told to stop.
    form->setValues({{"cw_bt.enabled", false}});
    QCOMPARE(calls.log, (QStringList{"press cw_bt down", "press cw_bt up"}));

    // Other buttons only ask for their action.
    calls.log.clear();
    QTest::mouseClick(find(*form, "other_bt"), Qt::LeftButton);
    QCOMPARE(calls.log, QStringList{"action other_bt"});
}

// --- labels and text fields ------------------------------------------------

void LegacyFormTest::labelShowsAtMostThreeLines() {
    // 60 words need far more than three lines at a width of 80 pixels, while the label's 160
    // pixels of height would hold more than three. The limit being tested is therefore the line
    // count and not the height.
    const QByteArray longText = QByteArray("word ").repeated(60);
    auto form = show(formWith(R"(["l", "short"])", R"(
        "l": {"type": "Label", "props": {"Size": [100, 200], "Text": ")" +
                                                       longText + R"("}},
        "short": {"type": "Label", "props": {"Location": [200, 0], "Size": [300, 20], "Text": "Speed"}})"));
    const QStringList lines = find<LegacyFormLabel>(*form, "l")->shownLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().endsWith(QString::fromUtf8("…")));
    QCOMPARE(find<LegacyFormLabel>(*form, "short")->shownLines(), QStringList{"Speed"});
    // A label ignores values; a caption given for it replaces its text until
    // it is no longer given.
    form->setValues({{"short", "other"}});
    QCOMPARE(find<LegacyFormLabel>(*form, "short")->text(), QStringLiteral("Speed"));
    // An empty caption still counts as given and blanks the label; only leaving the key out brings
    // back "Speed".
    form->setValues({{"short.caption", QString()}});
    QCOMPARE(find<LegacyFormLabel>(*form, "short")->text(), QString());
    form->setValues({});
    QCOMPARE(find<LegacyFormLabel>(*form, "short")->text(), QStringLiteral("Speed"));
}

void LegacyFormTest::textFieldReportsEditsAndEnter() {
    auto form = show(formWith(R"(["speed"])", R"(
        "speed": {"type": "TextBox", "props": {"Text": "10", "Size": [100, 21]}})"));
    Calls calls;
    calls.attach(*form);
    auto* field = find<QLineEdit>(*form, "speed");
    QCOMPARE(field->text(), QStringLiteral("10"));
    field->setFocus();
    // Puts the caret at the end and selects nothing, so the typed digits are added to "10" and do
    // not replace it.
    field->end(false);
    QTest::keyClicks(field, "05");
    // Each key is reported by itself with the full text so far, not only the finished entry.
    QCOMPARE(calls.log, (QStringList{"changed speed 100", "changed speed 1005"}));
    calls.log.clear();
    QTest::keyClick(field, Qt::Key_Return);
    // Return sends the value once more before the action, so the owner has the current text when
    // the action runs, even if it ignored the earlier changes.
    QCOMPARE(calls.log, (QStringList{"changed speed 1005", "action speed"}));
}

void LegacyFormTest::textFieldKeepsItsCaretUnlessTheValueChanged() {
    auto form = show(formWith(R"(["speed", "ro"])", R"(
        "speed": {"type": "TextBox", "props": {"Size": [100, 21]}},
        "ro": {"type": "TextBox", "props": {"Location": [0, 50], "ReadOnly": true}})"));
    Calls calls;
    calls.attach(*form);
    auto* field = find<QLineEdit>(*form, "speed");
    // A number is shown as its digits, and a text set from outside puts the caret at its end, here
    // 4.
    form->setValues({{"speed", 1234}});
    QCOMPARE(field->text(), QStringLiteral("1234"));
    QCOMPARE(field->cursorPosition(), 4);

    // The owner stores what is typed: the caret stays where the user left it.
    field->setFocus();
    field->setCursorPosition(1);
    QTest::keyClicks(field, "9");
    QCOMPARE(field->text(), QStringLiteral("19234"));
    // The value that comes back equals the text already shown, so the field must be left alone;
    // setting it again would move the caret from 2 to the end, and typing in the middle would be
    // impossible.
    form->setValues({{"speed", "19234"}});
    QCOMPARE(field->cursorPosition(), 2);

    // The owner does not store it: its value comes back, caret at the end.
    field->setCursorPosition(1);
    QTest::keyClicks(field, "x");
    // The field shows "1x9234" while the owner still says "19234". The text differs, so it is
    // replaced, which undoes the typed letter.
    form->setValues({{"speed", "19234"}});
    QCOMPARE(field->text(), QStringLiteral("19234"));
    QCOMPARE(field->cursorPosition(), 5);
    // Only typing is in the log; the three setValues calls are not, which keeps an owner that
    // answers a change with setValues from starting a loop.
    QCOMPARE(calls.log, (QStringList{"changed speed 19234", "changed speed 1x9234"}));

    QVERIFY(find<QLineEdit>(*form, "ro")->isReadOnly());
}

void LegacyFormTest::multilineTextFieldRefreshesInPlace() {
    auto form = show(formWith(R"(["log"])", R"(
        "log": {"type": "RichTextBox", "props": {"Multiline": true, "Size": [200, 100], "Text": "a"}})"));
    Calls calls;
    calls.attach(*form);
    auto* field = find<QPlainTextEdit>(*form, "log");
    QVERIFY(field);
    QCOMPARE(field->toPlainText(), QStringLiteral("a"));
    form->setValues({{"log", "line 1\nline 2"}});
    QCOMPARE(field->toPlainText(), QStringLiteral("line 1\nline 2"));
    // 6 characters, a line break and 6 more make 13, the end of the new text.
    QCOMPARE(field->textCursor().position(), 13);
    QVERIFY(calls.log.isEmpty());
    field->setFocus();
    QTest::keyClicks(field, "!");
    // The caret left at the end by setValues is where typing goes on. The report holds the whole
    // text, line break included.
    QCOMPARE(calls.log, QStringList{"changed log line 1\nline 2!"});
}

// --- check boxes and drop-downs --------------------------------------------

void LegacyFormTest::checkBoxAsksForTheOtherState() {
    auto form = show(formWith(R"(["servo", "radio"])", R"(
        "servo": {"type": "CheckBox", "props": {"Text": "Servo on", "Checked": 1, "Size": [150, 21]}},
        "radio": {"type": "RadioButton", "props": {"Text": "Pos", "Location": [0, 50], "Size": [150, 21]}})"));
    Calls calls;
    calls.attach(*form);
    auto* servo = find<LegacyCheckRow>(*form, "servo");
    QVERIFY(servo->isChecked());
    QCOMPARE(servo->text(), QStringLiteral("Servo on"));
    // Tapping the caption works like ticking the box.
    QTest::mouseClick(servo, Qt::LeftButton, {}, QPoint(servo->width() - 5, servo->height() / 2));
    // The report carries the state asked for, the opposite of the one shown, and then the action.
    // The tick does not change by itself: it waits for the owner to pass the new value.
    QCOMPARE(calls.log, (QStringList{"changed servo false", "action servo"}));
    // What shows is what the owner keeps.
    QVERIFY(servo->isChecked());
    form->setValues({{"servo", false}});
    QVERIFY(!servo->isChecked());
    // A value that is not true or false leaves the description's state.
    form->setValues({{"servo", "yes"}});
    // The box is ticked again although the last valid value was false: an unusable value falls
    // back to the description's Checked, not to the state shown before.
    QVERIFY(servo->isChecked());

    calls.log.clear();
    QTest::mouseClick(find(*form, "radio"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(calls.log, (QStringList{"changed radio true", "action radio"}));
}

void LegacyFormTest::dropDownShowsItemsAndTheCurrentValue() {
    auto form = show(formWith(R"(["mode"])", R"(
        "mode": {"type": "ComboBox", "props": {"Items": ["Position", "Velocity", 3]}})"));
    Calls calls;
    calls.attach(*form);
    auto* mode = find<LegacyDropdown>(*form, "mode");
    QCOMPARE(mode->items(), (QStringList{"Position", "Velocity", "3"}));
    // With no value nothing is selected, yet the first item is displayed; do not take the shown
    // text as a sign of a choice.
    QCOMPARE(mode->currentIndex(), -1);
    QCOMPARE(mode->shownText(), QStringLiteral("Position"));

    form->setValues({{"mode", "Velocity"}});
    QCOMPARE(mode->currentIndex(), 1);
    QCOMPARE(mode->shownText(), QStringLiteral("Velocity"));

    // A value missing from the list is still shown as it is, with index -1, so the user sees what
    // is really set and not a wrong item.
    form->setValues({{"mode", "Torque"}});
    QCOMPARE(mode->currentIndex(), -1);
    QCOMPARE(mode->shownText(), QStringLiteral("Torque"));

    // The second argument gives item lists by control name and replaces the described items. The
    // value is looked up in the new list, which is why "B" has index 1.
    form->setValues({{"mode", "B"}}, QMap<QString, QStringList>{{"mode", QStringList{"A", "B"}}});
    QCOMPARE(mode->items(), (QStringList{"A", "B"}));
    QCOMPARE(mode->currentIndex(), 1);
    QVERIFY(calls.log.isEmpty());
}

void LegacyFormTest::dropDownReportsAChoice() {
    auto form = show(formWith(R"(["mode"])", R"(
        "mode": {"type": "ComboBox", "props": {"Items": ["Position", "Velocity"]}})"));
    Calls calls;
    calls.attach(*form);
    form->setValues({{"mode", "Position"}});
    auto* mode = find<LegacyDropdown>(*form, "mode");
    mode->setFocus();
    // The arrow key chooses the next item without opening the list, and the choice is reported at
    // once as a change followed by the action.
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(calls.log, (QStringList{"changed mode Velocity", "action mode"}));
}

// --- enabling and tooltips -------------------------------------------------

void LegacyFormTest::disabledControlsCallNothing_data() {
    QTest::addColumn<QByteArray>("control");
    QTest::newRow("text box") << QByteArray(R"({"type": "TextBox"})");
    QTest::newRow("check box") << QByteArray(R"({"type": "CheckBox", "props": {"Text": "x"}})");
    QTest::newRow("drop-down") << QByteArray(
        R"({"type": "ComboBox", "props": {"Items": ["a", "b"]}})");
    QTest::newRow("button") << QByteArray(R"({"type": "Button", "props": {"Text": "Go"}})");
    // Without a caption this is the plain press-and-hold button, which must not report down or up
    // either.
    QTest::newRow("held button") << QByteArray(R"({"type": "Button"})");
}

void LegacyFormTest::disabledControlsCallNothing() {
    QFETCH(QByteArray, control);
    // "cw_bt" is the press-and-hold name; the other kinds do not care.
    auto form = show(formWith(R"(["cw_bt"])", "\"cw_bt\": " + control));
    Calls calls;
    calls.attach(*form);
    form->setValues({{"cw_bt.enabled", false}});
    QWidget* widget = find(*form, "cw_bt");
    QVERIFY(!widget->isEnabled());
    // One round of input covers the kinds in the table: a click and Space for buttons and check
    // boxes, letters and Return for the text field, and Down for the drop-down. Input that does
    // not apply to a kind is harmless.
    QTest::mouseClick(widget, Qt::LeftButton);
    QTest::keyClicks(widget, "a");
    QTest::keyClick(widget, Qt::Key_Down);
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClick(widget, Qt::Key_Space);
    QCOMPARE(calls.log, QStringList());
}

void LegacyFormTest::enabledValueOverridesTheDescription() {
    auto form = show(formWith(R"(["a", "b"])", R"(
        "a": {"type": "TextBox", "props": {"Enabled": 0}},
        "b": {"type": "Button", "props": {"Enabled": false, "Location": [0, 50]}})"));
    QVERIFY(!find(*form, "a")->isEnabled());
    QVERIFY(!find(*form, "b")->isEnabled());
    // Only a real bool overrides the description. The text "yes" is ignored, so b stays disabled
    // as described.
    form->setValues({{"a.enabled", true}, {"b.enabled", "yes"}});
    QVERIFY(find(*form, "a")->isEnabled());
    QVERIFY(!find(*form, "b")->isEnabled());
}

void LegacyFormTest::unavailableValueBecomesATooltip() {
    auto form = show(formWith(R"(["a"])", R"("a": {"type": "Button", "props": {"Text": "Go"}})"));
    form->setValues({{"a.unavailable", "Not on this drive"}});
    QCOMPARE(find(*form, "a")->toolTip(), QStringLiteral("Not on this drive"));
    // The tooltip belongs to the current values and has to be cleared once the reason is no longer
    // given.
    form->setValues({});
    QCOMPARE(find(*form, "a")->toolTip(), QString());
}

namespace {

// Whether anything drawn inside the border (which turns blue with the focus)
// has a clear colour, as opposed to black, white and greys only.
bool drawsInColour(QWidget* widget) {
    // Cutting 2 pixels from each side keeps the border out of the picture, so a focused field does
    // not count as coloured.
    const QImage drawn = widget->grab(widget->rect().adjusted(2, 2, -2, -2))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            // The test is the distance between the strongest and weakest channel. A grey such as
            // 240, 240, 240 gives 0, and the green 0, 160, 0 gives 160. Faint tints up to 60 are
            // let through as grey.
            const QColor c = drawn.pixelColor(x, y);
            if (qMax(c.red(), qMax(c.green(), c.blue())) -
                    qMin(c.red(), qMin(c.green(), c.blue())) >
                60)
                return true;
        }
    return false;
}

} // namespace

void LegacyFormTest::staleValuesShowGreyedAndSaySoUntilFresh() {
    QTemporaryDir assets;
    QVERIFY(QDir(assets.path()).mkpath("assets/images"));
    QPixmap red(8, 8);
    red.fill(Qt::red);
    QVERIFY(red.save(assets.path() + "/assets/images/red.png"));
    // A green read-only value and a lamp that only shows, as the drive's
    // screens have them.
    auto form = show(formWith(R"(["pos", "lamp"])", R"(
        "pos": {"type": "TextBox", "props": {"ReadOnly": true, "ForeColor": [255, 0, 160, 0],
                "Size": [160, 28]}},
        "lamp": {"type": "Button", "props": {"Image": "assets/images/red.png",
                 "Location": [0, 60], "Size": [40, 40]}})"),
                     false, QSize(400, 320), assets.path());
    auto* pos = find<QLineEdit>(*form, "pos");
    auto* lamp = find<LegacyButton>(*form, "lamp");
    // Used before and after the stale state, so the last checks show that everything returns to
    // what it was under the same values.
    const QVariantMap fresh{
        {"pos", "88888"}, {"lamp.enabled", false}, {"lamp.unavailable", "Only shows"}};
    form->setValues(fresh);
    // These two checks are the baseline: without them the later "no colour" checks would also pass
    // for a widget that draws nothing at all.
    QVERIFY(drawsInColour(pos));
    QVERIFY(drawsInColour(lamp));

    // The values stay the same and only the ".stale" entries are added, so a difference in drawing
    // can come only from them. The text of such an entry becomes the tooltip.
    QVariantMap old = fresh;
    old.insert("pos.stale", "Old value");
    old.insert("lamp.stale", "Old value");
    form->setValues(old);
    QCOMPARE(pos->text(), QStringLiteral("88888"));
    QVERIFY2(!drawsInColour(pos), "the old value is still drawn in its own colour");
    QVERIFY2(!drawsInColour(lamp), "the lamp still shows its old state in colour");
    // Why it is grey matters more than why the lamp does not react.
    QCOMPARE(pos->toolTip(), QStringLiteral("Old value"));
    QCOMPARE(lamp->toolTip(), QStringLiteral("Old value"));
    // Still the picture it was: a grey lamp, not an empty button.
    QVERIFY(!lamp->icon().isNull());

    form->setValues(fresh);
    QVERIFY(drawsInColour(pos));
    // The described text colour has to be put back exactly, so greying must not overwrite the
    // colour the form remembers for the field.
    QCOMPARE(pos->palette().color(QPalette::Text), QColor(0, 160, 0));
    QVERIFY(drawsInColour(lamp));
    QCOMPARE(pos->toolTip(), QString());
    // The reason given by "lamp.unavailable" was only covered by the stale text and shows again
    // once that is gone.
    QCOMPARE(lamp->toolTip(), QStringLiteral("Only shows"));
}

// --- progress, pictures, tabs ----------------------------------------------

void LegacyFormTest::progressBarShowsTheValueAsAFraction_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("expected");
    // Numbers and text that reads as a number are both accepted. Results are held between 0 and 1,
    // so 3 becomes 1 and -2 becomes 0.
    QTest::newRow("text") << QVariant("0.25") << 0.25;
    QTest::newRow("number") << QVariant(0.5) << 0.5;
    QTest::newRow("above one") << QVariant(3) << 1.0;
    QTest::newRow("below zero") << QVariant("-2") << 0.0;
    // Text that is no number gives 0 and not the 0.75 of the description; only a value that is
    // absent falls back to that.
    QTest::newRow("not a number") << QVariant("half") << 0.0;
    QTest::newRow("absent: the description's text") << QVariant() << 0.75;
}

void LegacyFormTest::progressBarShowsTheValueAsAFraction() {
    QFETCH(QVariant, value);
    QFETCH(double, expected);
    auto form = show(
        formWith(R"(["bar"])", R"("bar": {"type": "ProgressBar", "props": {"Text": "0.75"}})"));
    // The key is left out for the absent row, because a key with an invalid value would be a
    // different case from no key at all.
    form->setValues(value.isValid() ? QVariantMap{{"bar", value}} : QVariantMap());
    QCOMPARE(find<LegacyProgressBar>(*form, "bar")->fraction(), expected);
}

void LegacyFormTest::pictureBoxShowsAssetPictures() {
    QTemporaryDir assets;
    QVERIFY(QDir(assets.path()).mkpath("assets/images"));
    QPixmap blue(6, 3);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(assets.path() + "/assets/images/blue.png"));
    auto form = show(formWith(R"(["pic"])", R"(
        "pic": {"type": "PictureBox", "props": {"Image": "assets/images/blue.png"}})"),
                     false, QSize(400, 320), assets.path());
    auto* pic = find<LegacyPicture>(*form, "pic");
    QCOMPARE(pic->picture().size(), QSize(6, 3));
    // A value may be a map with an "image" entry, like the description. This path lacks the
    // leading "assets", so nothing is found, and the described picture does not come back in its
    // place.
    form->setValues({{"pic", QVariantMap{{"image", "images/blue.png"}}}});
    QVERIFY(pic->picture().isNull());
    form->setValues({{"pic", QVariantMap{{"image", "assets/images/blue.png"}}}});
    QCOMPARE(pic->picture().size(), QSize(6, 3));
    form->setValues({{"pic", "assets/images/missing.png"}});
    QVERIFY(pic->picture().isNull());
}

void LegacyFormTest::tabsSwitchPagesAndRememberTheChoice() {
    auto form = show(formWith(R"(["tabs"])", R"(
        "tabs": {"type": "TabControl", "props": {"Dock": "Fill"}, "children": ["p1", "p2"]},
        "p1": {"type": "TabPage", "props": {"Text": "Basic"}, "children": ["a"]},
        "p2": {"type": "TabPage", "children": ["b"]},
        "a": {"type": "TextBox", "props": {"Dock": "Fill"}},
        "b": {"type": "TextBox", "props": {"Dock": "Fill"}})"));
    Calls calls;
    calls.attach(*form);
    // Tab buttons are named after the tab control with ".tab" and an index from 0, in the order of
    // its children.
    auto* first = find<LegacyTabButton>(*form, "tabs.tab0");
    auto* second = find<LegacyTabButton>(*form, "tabs.tab1");
    QCOMPARE(first->text(), QStringLiteral("Basic"));
    QCOMPARE(second->text(), QStringLiteral("p2")); // no text: the page's name
    QCOMPARE(first->height(), 22);                  // 28 scaled
    QVERIFY(first->isSelected());
    QVERIFY(find(*form, "p1")->isVisible());
    QVERIFY(!find(*form, "p2")->isVisible());
    // The page begins below the row of tabs: 28 designed is 22 pixels, and the remaining 372
    // become 297.6, rounded to 298.
    QCOMPARE(find(*form, "p1")->geometry(), QRect(0, 22, 400, 298));

    QTest::mouseClick(second, Qt::LeftButton);
    QCOMPARE(form->selectedTab("tabs"), 1);
    QVERIFY(second->isSelected());
    QVERIFY(!find(*form, "p1")->isVisible());
    QVERIFY(find(*form, "p2")->isVisible());
    // The second page was hidden when the form was built, so its content has to have its full size
    // by the time the page is shown.
    QCOMPARE(find(*form, "b")->geometry(), QRect(0, 0, 400, 298));
    // A refresh keeps the page.
    form->setValues({});
    QVERIFY(find(*form, "p2")->isVisible());
    // Switching pages is the form's own matter: neither the click on the tab nor the refresh is
    // reported to the owner.
    QVERIFY(calls.log.isEmpty());
    // A name for which no choice was made answers 0, the first page.
    QCOMPARE(form->selectedTab("other"), 0);
}

void LegacyFormTest::storedTabBeyondThePagesShowsTheLast() {
    auto form = show(formWith(R"(["tabs"])", R"(
        "tabs": {"type": "TabControl", "props": {"Dock": "Fill"}, "children": ["p1", "p2"]},
        "p1": {"type": "TabPage"}, "p2": {"type": "TabPage"})"));
    // There are only two pages, so index 7 is brought down to the last one, index 1, and not to
    // the first; otherwise no page would be visible.
    form->selectTab("tabs", 7);
    QVERIFY(find<LegacyTabButton>(*form, "tabs.tab1")->isSelected());
    QVERIFY(find(*form, "p2")->isVisible());
    QVERIFY(!find(*form, "p1")->isVisible());
}

// --- errors ----------------------------------------------------------------

void LegacyFormTest::wronglyShapedDescriptionsAreRejected_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("controls") << QByteArray(R"({"controls": []})")
                              << R"("controls" must be an object)";
    QTest::newRow("english") << QByteArray(R"({"english": "x"})")
                             << R"("english" must be an object)";
    QTest::newRow("korean") << QByteArray(R"({"korean": 3})") << R"("korean" must be an object)";
    // The control "a" is not a child of any other, so the shape is checked for described controls
    // even when they would not be drawn.
    QTest::newRow("props") << QByteArray(R"({"controls": {"a": {"props": []}}})")
                           << R"(Form control "a": "props" must be an object)";
    QTest::newRow("children") << QByteArray(R"({"controls": {"a": {"children": "b"}}})")
                              << R"(Form control "a": "children" must be a list)";
    // A language entry is checked by itself; there is no control "a" in this description.
    QTest::newRow("language entry") << QByteArray(R"({"korean": {"a": [1]}})")
                                    << R"(Form control "a": language entry must be an object)";
    QTest::newRow("items") << QByteArray(R"({"controls": {"a": {"props": {"Items": "x"}}}})")
                           << R"(Form control "a": "Items" must be a list)";
    // The list rule also holds for properties that arrive through a language entry. The form is
    // built with english false, so the Korean entry is the one in use.
    QTest::newRow("items from the language")
        << QByteArray(R"({"controls": {"a": {}}, "korean": {"a": {"Items": {}}}})")
        << R"(Form control "a": "Items" must be a list)";
    // Here "a" is listed under "$this", so the control is really part of the form. The message is
    // about the value alone and names no control.
    QTest::newRow("colour list") << QByteArray(R"({"controls": {"$this": {"children": ["a"]},
                          "a": {"type": "Label", "props": {"ForeColor": [1, "2", 3]}}}})")
                                 << "A colour list must hold numbers only";
}

void LegacyFormTest::wronglyShapedDescriptionsAreRejected() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    try {
        // The constructor is expected to throw, so the form is neither shown nor given values.
        // Reaching the next line means that the description was accepted.
        LegacyForm form(parse(json), false, {});
        QFAIL("no error");
    } catch (const TypeError& error) {
        // Only a part of the message is compared, so more text around it does not break the row.
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// generated code for the Q_OBJECT class; as the class is defined in a .cpp file, the test would
// not link without it.
QTEST_MAIN(LegacyFormTest)
#include "tst_legacy_form.moc"
