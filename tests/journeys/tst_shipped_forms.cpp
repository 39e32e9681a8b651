// The form descriptions shipped in assets/ui/ui.json: the screens find their
// controls by name and expect each to be drawn as a certain kind, the control
// tree must be a tree, nothing may overlap or stick out once the renderer has
// made one-line inputs and text buttons 35 tall, every caption exists in both
// languages, and the file is exactly what tools/forms/generate.py writes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The build must define MOLVANE_SOURCE_DIR as a string literal holding the repository root,
// because "/assets/..." and "/tools/..." are appended to it. The tests therefore read the source
// tree, not an installed copy.
const QString kSource = QStringLiteral(MOLVANE_SOURCE_DIR);
// Drives the tree, layout and caption tests. The named-control rows spell their form names out, so
// a new form has to be added in both places.
const QStringList kForms = {"Easy_form", "Homing_form", "Io_form"};

// Children of a group box must stay clear of its caption.
constexpr double kGroupCaptionBand = 20;
// Undocked one-line inputs and text buttons are drawn this tall.
constexpr double kDrawnRowHeight = 35;

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one and
// have to check for content themselves.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Reads and parses the file anew on each call. Missing or malformed JSON yields an empty object
// rather than an error, so a test must check that what it wants is present before trusting an
// empty result.
QJsonObject shippedForms() {
    return QJsonDocument::fromJson(readFile(kSource + "/assets/ui/ui.json"))
        .object()
        .value("forms")
        .toObject();
}

// The kind the renderer draws for a designer type: the substring tests it
// runs, in its order, on the part after the last ".".
QString drawnKind(const QString& type) {
    // "a.b.TextBox" gives "TextBox"; a type without a dot is taken whole.
    const QString kind = type.section('.', -1);
    // The first match wins, so the order matters: "RadioButton" also contains "Button" and is a
    // CheckBox only because that test comes earlier. Likewise "ToolStripButton" ends as Button,
    // ahead of ToolStrip.
    const QList<std::pair<QStringList, QString>> tests = {
        {{"SplitContainer"}, "SplitContainer"},
        {{"TabControl"}, "TabControl"},
        {{"GroupBox"}, "GroupBox"},
        {{"Label"}, "Label"},
        {{"TextBox", "DomainUpDown", "NumericUpDown"}, "TextBox"},
        {{"CheckBox", "RadioButton"}, "CheckBox"},
        {{"ComboBox"}, "ComboBox"},
        {{"Button"}, "Button"},
        {{"ProgressBar"}, "ProgressBar"},
        {{"PictureBox"}, "PictureBox"},
        {{"TreeView"}, "TreeView"},
        {{"DataGridView"}, "DataGridView"},
        {{"ToolStrip"}, "ToolStrip"},
    };
    for (const auto& [needles, drawn] : tests)
        for (const QString& needle : needles)
            if (kind.contains(needle))
                return drawn;
    // An empty type, which Form::type() returns for an unknown control, also ends here.
    return QStringLiteral("Panel");
}

// Flags may be written as JSON booleans or as 1 and 0. An absent value is neither true nor false,
// so each caller picks its default by choosing which of the two helpers to ask.
bool isTrue(const QJsonValue& v) {
    return v == QJsonValue(true) || v == QJsonValue(1);
}
bool isFalse(const QJsonValue& v) {
    return v == QJsonValue(false) || v == QJsonValue(0);
}

// A form description seen in one language.
class Form {
public:
    // The language is a key beside "controls" in the description. A language that is not there
    // gives no overrides, leaving the base properties alone.
    Form(QJsonObject description, const QString& language)
        : m_controls(description.value("controls").toObject()),
          m_overrides(description.value(language).toObject()) {}

    const QJsonObject& controls() const { return m_controls; }
    QString type(const QString& name) const {
        return m_controls.value(name).toObject().value("type").toVariant().toString();
    }
    // Keeps the order of the array. An unknown control has no children, and going through QVariant
    // turns a numeric entry into text instead of dropping it.
    QStringList children(const QString& name) const {
        QStringList names;
        for (const QJsonValue& child :
             m_controls.value(name).toObject().value("children").toArray())
            names << child.toVariant().toString();
        return names;
    }
    QJsonObject props(const QString& name) const {
        QJsonObject props = m_controls.value(name).toObject().value("props").toObject();
        const QJsonObject extra = m_overrides.value(name).toObject();
        // The language wins key by key, and a value is replaced whole: an overriding "Size" must
        // bring both width and height. Since position and size can change this way, the layout has
        // to be checked per language.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            props.insert(it.key(), it.value());
        return props;
    }

    // An array that is missing or too short gives the whole fallback, while a single non-numeric
    // entry falls back alone: [null, 40] with a fallback of 100 x 25 becomes 100 x 40.
    static QSizeF pair(const QJsonValue& v, QSizeF fallback) {
        const QJsonArray a = v.toArray();
        if (a.size() < 2)
            return fallback;
        return {a[0].isDouble() ? a[0].toDouble() : fallback.width(),
                a[1].isDouble() ? a[1].toDouble() : fallback.height()};
    }

    QSizeF containerSize(const QString& name) const {
        const QJsonObject p = props(name);
        // The form itself is measured by its inner area, with "Size" used only when "ClientSize"
        // is absent or null. Other containers use the same 100 x 25 default as drawnBox(), so a
        // control has one size whether seen as parent or child.
        if (name == "$this") {
            const QJsonValue client = p.value("ClientSize");
            return pair(client.isUndefined() || client.isNull() ? p.value("Size") : client,
                        {980, 640});
        }
        return pair(p.value("Size"), {100, 25});
    }

    // Where the renderer puts an undocked control; none for docked or hidden
    // ones, whose place depends on the room their container has.
    std::optional<QRectF> drawnBox(const QString& name) const {
        const QJsonObject p = props(name);
        // Only an explicit false or 0 hides a control; without "Visible" it is drawn.
        if (isFalse(p.value("Visible")))
            return std::nullopt;
        const QJsonValue dock = p.value("Dock");
        // Missing, null and 0 all mean undocked. Any other value, such as "Fill", takes the
        // control out of the layout check.
        if (!(dock.isUndefined() || dock.isNull() || dock == QJsonValue(0)))
            return std::nullopt;
        const QSizeF size = pair(p.value("Size"), {100, 25});
        const QSizeF at = pair(p.value("Location"), {0, 0});
        // Only the top is raised to 0; a negative left edge stays and is later reported as
        // outside. The clamp comes before the height change below, which can push the top above 0
        // again.
        QRectF box(at.width(), std::max(0.0, at.height()), size.width(), size.height());
        const QString kind = type(name).section('.', -1);
        // Tests the type name rather than drawnKind(), because drop-downs are resized together
        // with the text inputs.
        const bool oneLineInput = (kind.contains("TextBox") || kind.contains("DomainUpDown") ||
                                   kind.contains("NumericUpDown") || kind.contains("ComboBox")) &&
                                  !isTrue(p.value("Multiline"));
        // The mere presence of a picture key exempts a button, whatever its value. So does a
        // square or upright shape: 40 x 40 keeps its height.
        const bool textButton = kind.contains("Button") && !p.contains("Image") &&
                                !p.contains("BackgroundImage") && box.width() > box.height();
        if (oneLineInput || textButton) {
            // The box changes height around its centre: 21 tall at 50 becomes 43..78, and 45 tall
            // at 10 shrinks to 15..50. The top must move first, while box.height() still holds the
            // old height.
            box.moveTop(box.top() - (kDrawnRowHeight - box.height()) / 2);
            box.setHeight(kDrawnRowHeight);
        }
        return box;
    }

    // Every control that sticks out of its container or overlaps a sibling.
    QStringList layoutProblems() const {
        QStringList problems;
        // Looks at every described control, reachable or not. QJsonObject iterates in key order,
        // so the problems come out in a repeatable order.
        for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
            const QString parent = it.key();
            const QStringList kids = children(parent);
            if (kids.isEmpty())
                continue;
            // Child positions count from their parent's top left corner, so each container is
            // checked in its own coordinates.
            QRectF room(QPointF(0, 0), containerSize(parent));
            // setTop() moves only the upper edge: a group 100 tall leaves 20..100 for its
            // children.
            if (drawnKind(type(parent)) == "GroupBox")
                room.setTop(kGroupCaptionBand);
            QList<std::pair<QString, QRectF>> placed;
            for (const QString& kid : kids) {
                const auto box = drawnBox(kid);
                if (!box)
                    continue;
                // Touching the edge is allowed: a control spanning 0..300 fits a room 300 wide.
                if (!room.contains(*box))
                    problems << QStringLiteral("%1 outside %2").arg(kid, parent);
                // Comparing only with siblings already placed reports each pair once, the later
                // child named first. Boxes that merely share an edge do not intersect.
                for (const auto& [other, otherBox] : placed)
                    if (box->intersects(otherBox))
                        problems << QStringLiteral("%1 overlaps %2").arg(kid, other);
                placed.append({kid, *box});
            }
        }
        return problems;
    }

private:
    // Control name to its "type", "props" and "children".
    QJsonObject m_controls;
    // Control name to the properties that replace the base ones in the chosen language.
    QJsonObject m_overrides;
};

// A form whose "$this" (300 x 200) holds the given controls.
QJsonObject fixtureForm(const QJsonObject& extra) {
    // The children are listed in key order, so a test row's control names decide which one is
    // named first in an overlap message. There is no language object, hence no overrides.
    QJsonObject controls{
        {"$this", QJsonObject{{"type", "Form"},
                              {"props", QJsonObject{{"ClientSize", QJsonArray{300, 200}}}},
                              {"children", QJsonArray::fromStringList(extra.keys())}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        controls.insert(it.key(), it.value());
    return QJsonObject{{"controls", controls}};
}

// Takes `at` as x, y and `size` as width, height. Both are inserted last and replace any
// "Location" or "Size" already in `more`.
QJsonObject control(const QString& type, QJsonArray at, QJsonArray size, QJsonObject more = {}) {
    more.insert("Location", at);
    more.insert("Size", size);
    return QJsonObject{{"type", type}, {"props", more}};
}

} // namespace

// Qt Test does not run a slot ending in _data as a test but uses it to supply rows to its
// namesake. The layout check is first proven on small made-up forms, so that an empty problem list
// for a shipped form carries weight.
class ShippedFormsTest : public QObject {
    Q_OBJECT

private slots:
    void namedControlHasItsKind_data();
    void namedControlHasItsKind();
    void controlTreeIsSound_data();
    void controlTreeIsSound();
    void layoutCheckFindsFaults_data();
    void layoutCheckFindsFaults();
    void layoutFitsWithoutOverlap_data();
    void layoutFitsWithoutOverlap();
    void captionsInBothLanguages_data();
    void captionsInBothLanguages();
    void regeneratingGivesTheShippedFile();
};

void ShippedFormsTest::namedControlHasItsKind_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // The values must be streamed in the order of the columns above.
    const auto rows = [](const char* form, const char* kind, const QStringList& names) {
        for (const QString& name : names)
            QTest::addRow("%s %s", form, qPrintable(name)) << form << name << kind;
    };
    // The expected kind follows what is drawn, not the name's ending: "dece_bt" is a text box.
    rows("Easy_form", "TextBox",
         {"actual_pos_tb", "real_speed_tb", "stateWord_tb",    "jogvel_tb",    "jog_acce_tb",
          "jog_dece_tb",   "pos_vel_tb",    "acce_tb",         "dece_bt",      "left_pos_tb",
          "right_pos_tb",  "run_time_tb",   "run_interval_tb", "run_timed_tb", "auto_vel_tb",
          "auto_acce_tb",  "auto_dece_tb",  "auto_pos_tb",     "auto_neg_tb",  "halt_time_tb"});
    rows("Easy_form", "Button",
         {"jog_enable_mbt", "pos_enable_mbt", "auto_enable_mbt", "cw_bt", "ccw_bt", "left_go_bt",
          "right_go_bt", "go_bt"});
    rows("Easy_form", "CheckBox", {"speed_run_cb", "pos_auto_cb"});
    rows("Easy_form", "ComboBox", {"auto_cbb"});
    rows("Homing_form", "ComboBox",
         {"home_sign_cbb", "home_turn_cbb", "ini_direct_cbb", "stop_pos_cbb", "home_o_m_cbb"});
    rows("Homing_form", "CheckBox", {"limit_cb", "auto_home"});
    rows("Homing_form", "PictureBox", {"home_pb"});
    rows("Homing_form", "TextBox",
         {"describe_tb", "w_home_tb", "r_home_tb", "home_offset_tb", "home_acc_tb", "turn_spd_tb",
          "home_spd_tb", "home_i_tb"});
    rows("Homing_form", "Button", {"w_home_bt"});
    for (const char* direction : {"din", "out"})
        for (int n = 1; n <= 8; ++n) {
            // Gives din1..din8 and out1..out8, each with two drop-downs and three buttons: 80 rows
            // in all.
            const QString k = QStringLiteral("%1%2").arg(direction).arg(n);
            rows("Io_form", "ComboBox", {k + "_fun_cbb", k + "_cbb"});
            // Pictures reach these through ".image", which only buttons read.
            rows("Io_form", "Button", {k + "_sim_pb", k + "_a_pb", k + "_r_pb"});
        }
}

void ShippedFormsTest::namedControlHasItsKind() {
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const Form f(shippedForms().value(form).toObject(), "english");
    // Without this a missing control would be compared as a "Panel", hiding the real cause.
    QVERIFY2(f.controls().contains(name), qPrintable(name + " missing from " + form));
    QCOMPARE(drawnKind(f.type(name)), kind);
}

void ShippedFormsTest::controlTreeIsSound_data() {
    QTest::addColumn<QString>("form");
    for (const QString& form : kForms)
        QTest::newRow(qPrintable(form)) << form;
}

void ShippedFormsTest::controlTreeIsSound() {
    QFETCH(QString, form);
    const Form f(shippedForms().value(form).toObject(), "english");
    QVERIFY2(f.controls().contains("$this"), "no $this");

    // Walk from "$this", counting how often each control is reached; a
    // control reached twice would be drawn twice (or loop for ever).
    QHash<QString, int> reached;
    QStringList problems;
    QStringList pending{"$this"};
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        // A repeat visit is counted but not expanded, which is what ends the walk when a control
        // lists one of its own ancestors.
        if (++reached[name] > 1)
            continue;
        for (const QString& child : f.children(name)) {
            // A missing child is reported here and not followed; the loop below covers only
            // controls that exist.
            if (!f.controls().contains(child))
                problems << QStringLiteral("%1 lists missing child %2").arg(name, child);
            else
                pending << child;
        }
    }
    for (auto it = f.controls().begin(); it != f.controls().end(); ++it) {
        // 0 means no path from "$this" leads to the control; 2 or more means it is listed
        // repeatedly. "$this" gets its single count from the start of the walk, so being listed as
        // a child is an error too.
        const int times = reached.value(it.key());
        if (times != 1)
            problems << QStringLiteral("%1 reached %2 times").arg(it.key()).arg(times);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

void ShippedFormsTest::layoutCheckFindsFaults_data() {
    QTest::addColumn<QJsonObject>("controls");
    QTest::addColumn<QStringList>("problems");
    // A 21-high text box is drawn 35 tall: 43..78 reaches a label at 75.
    QTest::newRow("drawn height overlaps the next row")
        << QJsonObject{{"a_tb", control("TextBox", {10, 50}, {100, 21})},
                       {"b_lb", control("Label", {10, 75}, {100, 20})}}
        << QStringList{"b_lb overlaps a_tb"};
    // Undisturbed, the box spans 50..71 and clears the label at 75.
    QTest::newRow("multi-line text box keeps its height")
        << QJsonObject{{"a_tb", control("TextBox", {10, 50}, {100, 21}, {{"Multiline", 1}})},
                       {"b_lb", control("Label", {10, 75}, {100, 20})}}
        << QStringList{};
    QTest::newRow("picture button keeps its height")
        << QJsonObject{{"a_bt",
                        control("Button", {10, 50}, {100, 21}, {{"Image", "assets/images/x.png"}})},
                       {"b_lb", control("Label", {10, 75}, {100, 20})}}
        << QStringList{};
    // At y = 0 a height of 21 grows to -7..28.
    QTest::newRow("drop-down drawn above the form's top")
        << QJsonObject{{"a_cbb", control("ComboBox", {10, 0}, {100, 21})}}
        << QStringList{"a_cbb outside $this"};
    // 250 + 60 = 310, past the width of 300.
    QTest::newRow("past the right edge")
        << QJsonObject{{"a_lb", control("Label", {250, 10}, {60, 20})}}
        << QStringList{"a_lb outside $this"};
    // If either were placed, it would overlap c_lb: a_lb fills the form and b_lb lies on the very
    // same spot.
    QTest::newRow("hidden and docked controls are not placed")
        << QJsonObject{{"a_lb", control("Label", {0, 0}, {300, 200}, {{"Dock", "Fill"}})},
                       {"b_lb", control("Label", {10, 10}, {50, 20}, {{"Visible", false}})},
                       {"c_lb", control("Label", {10, 10}, {50, 20})}}
        << QStringList{};
}

void ShippedFormsTest::layoutCheckFindsFaults() {
    QFETCH(QJsonObject, controls);
    QFETCH(QStringList, problems);
    // Compares the full list, so wording, order and number of the messages all count.
    QCOMPARE(Form(fixtureForm(controls), "english").layoutProblems(), problems);
}

void ShippedFormsTest::layoutFitsWithoutOverlap_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("language");
    for (const QString& form : kForms)
        for (const char* language : {"english", "korean"})
            QTest::addRow("%s %s", qPrintable(form), language) << form << language;
}

void ShippedFormsTest::layoutFitsWithoutOverlap() {
    QFETCH(QString, form);
    QFETCH(QString, language);
    const QJsonObject description = shippedForms().value(form).toObject();
    // A missing form has no controls and so no layout problems; without this check it would pass.
    QVERIFY2(!description.value("controls").toObject().isEmpty(), qPrintable(form + " missing"));
    const QStringList problems = Form(description, language).layoutProblems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

void ShippedFormsTest::captionsInBothLanguages_data() {
    // One row per form is enough, as the test itself goes through both languages.
    controlTreeIsSound_data();
}

void ShippedFormsTest::captionsInBothLanguages() {
    QFETCH(QString, form);
    const QJsonObject description = shippedForms().value(form).toObject();
    const Form f(description, "english");
    QStringList problems;
    for (const char* language : {"english", "korean"}) {
        const QJsonObject overrides = description.value(language).toObject();
        // A misspelt name would silently leave its control without caption.
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            if (!f.controls().contains(it.key()))
                problems << QStringLiteral("%1 names unknown %2").arg(language, it.key());
        for (auto it = f.controls().begin(); it != f.controls().end(); ++it) {
            const QString kind = drawnKind(f.type(it.key()));
            const QJsonObject props = f.props(it.key());
            const bool pictureButton = props.contains("Image") || props.contains("BackgroundImage");
            // Inputs, drop-downs and picture buttons need no caption.
            const bool captioned = kind == "Label" || kind == "GroupBox" || kind == "CheckBox" ||
                                   (kind == "Button" && !pictureButton);
            // Read from the language's own entries and not from f.props(), so a "Text" found only
            // in the base properties does not count as a caption.
            const QString text = overrides.value(it.key()).toObject().value("Text").toString();
            if (captioned && text.trimmed().isEmpty())
                problems << QStringLiteral("%1 has no %2 caption").arg(it.key(), language);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

void ShippedFormsTest::regeneratingGivesTheShippedFile() {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is not installed, so the generator cannot be run");
    // The generator writes into a temporary directory, leaving the shipped file untouched; the
    // directory is removed when the test returns.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath("ui.json");
    QProcess generator;
    generator.start(python, {kSource + "/tools/forms/generate.py", "--output", output});
    // Also fails when the process could not be started, or is still running after 60 seconds.
    QVERIFY(generator.waitForFinished(60000));
    // The exit code means something only after a normal exit, so both are checked; the generator's
    // error output becomes the failure message.
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0,
             generator.readAllStandardError().constData());
    const QByteArray shipped = readFile(kSource + "/assets/ui/ui.json");
    // Two unreadable files would both read as empty and compare equal.
    QVERIFY(!shipped.isEmpty());
    // A byte-for-byte comparison: a change in spacing or key order fails it even when the JSON
    // means the same.
    QVERIFY2(readFile(output) == shipped,
             "assets/ui/ui.json differs from what tools/forms/generate.py writes; run make data");
}

// Runs on QCoreApplication, so no display is needed; the geometry is computed without drawing
// anything.
QTEST_GUILESS_MAIN(ShippedFormsTest)
#include "tst_shipped_forms.moc"
