// The sources are layered: the engine rooms at the bottom, the workbench
// above them, the window and the programs on top. An include that runs the
// wrong way (the workbench reaching into a screen, a screen into another
// screen's folder, the command-line program into the window) is named here
// with the file and line, so the layering cannot erode one include at a time.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// A top folder under src/ named here is barred from the workbench and, together with the workbench
// folder, from ui, app, cli, host and the QtGui and QtWidgets headers. A new engine folder gets
// none of these checks until it is added to this list.
const QStringList kEngine = {"core", "catalog", "link", "drive", "firmware", "files", "scope"};

struct Include {
    QString file; // relative to src/, e.g. "workbench/project_state.cpp"
    int line = 0;
    QString target; // what is included, e.g. "app/frame/main_window.h" or "QWidget"
    bool angled = false;
};

QList<Include> includesOf(const QString& root) {
    // The anchor at the line start keeps an include behind comment slashes from matching, while
    // spaces around the hash sign are accepted. Capture 1 is the opening bracket or quote, capture
    // 2 the target without its delimiters.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"));
    QList<Include> found;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // An unreadable file ends the whole run, because skipping it would let its includes go
        // unchecked.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("cannot read %s", qPrintable(path));
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            const QString line = QString::fromUtf8(file.readLine());
            const QRegularExpressionMatch match = pattern.match(line);
            // The path is stored relative to the root, since wrongWay() takes its first segment as
            // the room: src/drive/x.h has to arrive as drive/x.h.
            if (match.hasMatch())
                found.append({QDir(root).relativeFilePath(path), number, match.captured(2),
                              match.captured(1) == QLatin1String("<")});
        }
    }
    return found;
}

// The room is the text before the first slash, so "drive/motion_control.cpp" gives "drive". A name
// without a slash comes back whole and so matches no room.
QString roomOf(const QString& path) {
    return path.section(QLatin1Char('/'), 0, 0);
}

// The feature folder of a screen ("scope" of "app/screens/scope/x.h"), empty
// for the shared screen parts and everything outside app/screens/.
QString featureOf(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    // Four parts are needed to tell a folder from a file: app/screens/scope/x.h splits into four
    // and gives "scope", while app/screens/table_cell.h splits into three and gives nothing.
    if (parts.size() >= 4 && parts[0] == QLatin1String("app") &&
        parts[1] == QLatin1String("screens"))
        return parts[2];
    return {};
}

// Whether a Qt header of this name belongs to QtCore (or is not Qt's at all).
bool qtCoreOnly(const QString& header) {
    // The answer for plain Qt names comes from the headers of the installed Qt, so that folder
    // must exist where the test runs.
    static const QString qtHeaders = QLibraryInfo::path(QLibraryInfo::HeadersPath);
    if (header.startsWith(QLatin1String("QtGui/")) ||
        header.startsWith(QLatin1String("QtWidgets/")))
        return false;
    // Standard headers such as <vector> and module-qualified names such as <QtCore/QString> stop
    // here without a look at the disk; the two barred prefixes must therefore be tested first.
    if (!header.startsWith(QLatin1Char('Q')) || header.contains(QLatin1Char('/')))
        return true;
    // A plain name is looked up as a file in each module's folder: QColor is found under QtGui and
    // refused, QJsonObject is in neither and passes.
    for (const char* module : {"QtGui", "QtWidgets"}) {
        if (QFileInfo::exists(qtHeaders + QLatin1Char('/') + QLatin1String(module) +
                              QLatin1Char('/') + header))
            return false;
    }
    return true;
}

// The arrow from `from` to `include` that runs the wrong way, or empty.
QString wrongWay(const Include& include) {
    const QString from = roomOf(include.file);
    const bool below = kEngine.contains(from) || from == QLatin1String("workbench");
    // Angled targets are judged by Qt module alone and leave here, so they never reach the room
    // rules below. Files outside the engine and the workbench may use any of them.
    if (include.angled) {
        if (below && !qtCoreOnly(include.target))
            return QStringLiteral("needs only QtCore, not <%1>").arg(include.target);
        return {};
    }
    // A quoted target has to be spelled from src/ for its first segment to name a room.
    const QString to = roomOf(include.target);
    if (kEngine.contains(from) && to == QLatin1String("workbench"))
        return QStringLiteral("the engine does not know the workbench");
    if (below && QStringList{"ui", "app", "cli", "host"}.contains(to))
        return QStringLiteral("reaches up into %1/").arg(to);
    if (from == QLatin1String("cli") && QStringList{"ui", "app", "host"}.contains(to))
        return QStringLiteral("the command-line program uses nothing of the window");
    if (from == QLatin1String("app") && to == QLatin1String("app")) {
        const QString feature = featureOf(include.file);
        const QString other = featureOf(include.target);
        // Both sides must lie in a feature folder, so shared files directly in app/screens/ can be
        // used by each screen.
        if (!feature.isEmpty() && !other.isEmpty() && feature != other)
            return QStringLiteral("one screen's folder includes another's");
        const bool fromFrame = include.file.startsWith(QLatin1String("app/frame/"));
        if (!fromFrame && include.target == QLatin1String("app/frame/main_window.h"))
            return QStringLiteral("only the frame knows the main window");
        if (include.file.startsWith(QLatin1String("app/dialogs/")) && !other.isEmpty())
            return QStringLiteral("a dialog does not know the screens");
    }
    return {};
}

} // namespace

class IncludeLayersTest : public QObject {
    Q_OBJECT

private slots:
    void everyIncludeRunsDownward();
    void theCheckSeesWrongArrows_data();
    void theCheckSeesWrongArrows();
};

void IncludeLayersTest::everyIncludeRunsDownward() {
    const QList<Include> includes =
        includesOf(QStringLiteral(MOLVANE_SOURCE_DIR) + QStringLiteral("/src"));
    // Without this floor, a wrong source path would give an empty list and the test would pass
    // having checked nothing.
    QVERIFY(includes.size() > 100);
    QStringList wrong;
    for (const Include& include : includes) {
        // Offenders are gathered first and reported together, so one run shows the full list.
        if (const QString why = wrongWay(include); !why.isEmpty())
            wrong.append(QStringLiteral("%1:%2 includes %3: %4")
                             .arg(include.file)
                             .arg(include.line)
                             .arg(include.target, why));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QLatin1Char('\n') + wrong.join(QLatin1Char('\n'))));
}

// Qt Test pairs this with the test of the same name by the _data suffix. The column names and
// types must match the QFETCH lines there, and each row streams its values in column order.
void IncludeLayersTest::theCheckSeesWrongArrows_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("angled");
    QTest::addColumn<bool>("wrong");
    const auto row = [](const char* name, const char* file, const char* target, bool angled,
                        bool wrong) { QTest::newRow(name) << file << target << angled << wrong; };
    row("workbench into a screen", "workbench/project_state.cpp",
        "app/screens/parameters/parameter_screen.h", false, true);
    row("workbench into the widget layer", "workbench/workbench_state.cpp", "ui/legacy_form.h",
        false, true);
    // QColor carries no module prefix, so this row exercises the disk lookup, while the
    // QtWidgets/QWidget row below is caught by its prefix.
    row("workbench with a painting type", "workbench/connection_words.h", "QColor", true, true);
    row("engine with a widget", "drive/drive_controller.h", "QtWidgets/QWidget", true, true);
    row("engine into the workbench", "drive/motion_control.cpp", "workbench/routes.h", false, true);
    row("command line into the window", "cli/cli_runner.cpp", "app/frame/main_window.h", false,
        true);
    row("screen into another screen", "app/screens/scope/scope_screen.cpp",
        "app/screens/transfer/transfer_files.h", false, true);
    row("dialog into a screen", "app/dialogs/connection_dialog.cpp",
        "app/screens/parameters/parameter_screen.h", false, true);
    // This file sits directly in app/screens/ and has no feature, so only the main window rule can
    // catch it.
    row("screen into the main window", "app/screens/work_screen.h", "app/frame/main_window.h",
        false, true);
    // From here on the rows are allowed arrows, which guard against rules that grow too strict.
    row("workbench into the engine", "workbench/monitor_session.cpp", "scope/scope_capture.h",
        false, false);
    row("workbench with QtCore", "workbench/workbench_state.h", "QJsonObject", true, false);
    row("screen into its own folder", "app/screens/scope/scope_screen.cpp",
        "app/screens/scope/scope_painter.h", false, false);
    row("screen into the shared parts", "app/screens/transfer/transfer_screen.cpp",
        "app/screens/table_cell.h", false, false);
    row("screen into the workbench", "app/screens/alarms/alarm_screen.cpp",
        "workbench/workbench_state.h", false, false);
    row("frame into a screen", "app/frame/main_window.cpp", "app/screens/scope/scope_screen.h",
        false, false);
}

void IncludeLayersTest::theCheckSeesWrongArrows() {
    QFETCH(QString, file);
    QFETCH(QString, target);
    QFETCH(bool, angled);
    QFETCH(bool, wrong);
    // Only the presence of a complaint is compared, not its wording, so a row also passes if a
    // different rule catches it. The line number 1 is a filler that wrongWay() does not read.
    QCOMPARE(!wrongWay({file, 1, target, angled}).isEmpty(), wrong);
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(IncludeLayersTest)
#include "tst_include_layers.moc"
