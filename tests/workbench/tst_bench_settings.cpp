/*
 * Checks that what a bench remembers in its settings file survives being written, damaged and read
 * again. Settings go in through one BenchSettings object or as raw INI text, come out through a
 * second object on the same path, and are flattened by readBack into texts that can be compared.
 * The later tests put a WorkbenchState, and some a MainWindow, on top of such a file. There the
 * order matters: the file is attached before loading starts, because the remembered product is
 * applied only when the load has finished.
 */
#include "app/dialogs/file_dialogs.h"
#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "support/await.h"
#include "workbench/bench_settings.h"
#include "workbench/workbench_state.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Each of the four channels starts with offset 0 and scale 1, nothing is hidden and no capture
// setting is present. Tests that expect a fallback compare with these numbers, so a change here
// changes the expected texts in the table of cases too.
const ScopeSetup kDefaultScope{
    {"606C00", "606300", "607800", "60FF00"}, {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}, {}, {}};

// QString::number writes a double with at most six significant digits, so 0.01 gives "0.01" and
// 1000 gives "1000". Test numbers should stay within six digits, or a difference beyond them will
// not show.
QString joined(const QList<double>& numbers) {
    QStringList texts;
    for (const double number : numbers)
        texts.append(QString::number(number));
    return texts.join(QLatin1Char(','));
}

// Everything the settings read back, each entry as one text, so that a
// table of cases can name the entry it looks at.
QMap<QString, QString> readBack(const BenchSettings& bench) {
    QMap<QString, QString> out;
    // Tells a missing number from a stored zero: drive ID 0 shows as "0", and only an empty
    // optional shows as "none".
    const auto number = [](const std::optional<int>& value) {
        return value ? QString::number(*value) : QStringLiteral("none");
    };
    const std::optional<bool> english = bench.english();
    // Three outcomes, since a language that was not stored must not look like Korean, which is the
    // stored value false.
    out["language"] = !english ? QStringLiteral("none") : *english ? "en" : "ko";
    out["port"] = bench.portName().value_or(QStringLiteral("none"));
    out["baud"] = number(bench.baudRate());
    out["id"] = number(bench.driveId());
    out["product"] = bench.product().value_or(QStringLiteral("none"));
    // The geometry is a block of bytes, so it is shown in hex to make a mismatch readable.
    out["geometry"] = bench.windowGeometry().isEmpty()
                          ? QStringLiteral("none")
                          : QString::fromLatin1(bench.windowGeometry().toHex());
    const std::optional<QRect> place = bench.windowPlace();
    // Position first, then size: a window at x -1920, y 8 that is 1440 wide and 900 high reads
    // "-1920 8 1440x900".
    out["place"] = !place ? QStringLiteral("none")
                          : QStringLiteral("%1 %2 %3x%4")
                                .arg(place->x())
                                .arg(place->y())
                                .arg(place->width())
                                .arg(place->height());
    // Folders and recent projects have no "none": when nothing usable is stored they show as an
    // empty text.
    out["wave folder"] = bench.folder(FileKind::wave);
    out["recent"] = bench.recentProjects().join(QLatin1Char('|'));
    // The defaults passed in fill whatever the file lacks or holds in an unusable form, so
    // channels, offsets and scales always show something here.
    const ScopeSetup scope = bench.scopeSetup(kDefaultScope);
    out["channels"] = scope.channels.join(QLatin1Char(','));
    out["offsets"] = joined(scope.offsets);
    out["scales"] = joined(scope.scales);
    QList<int> hidden = scope.hidden.values();
    // A QSet has no fixed order; without sorting, the same hidden channels could give "0,3" in one
    // run and "3,0" in the next.
    std::sort(hidden.begin(), hidden.end());
    QStringList hiddenTexts;
    for (const int channel : hidden)
        hiddenTexts.append(QString::number(channel));
    out["hidden"] = hiddenTexts.join(QLatin1Char(','));
    // The type name is added because the text alone would hide a change of type: the number 2 and
    // the text "2" both print as 2, but read "2:int" and "2:QString" here.
    QStringList capture;
    for (auto it = scope.capture.cbegin(); it != scope.capture.cend(); ++it)
        capture.append(it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(':') +
                       QString::fromLatin1(it.value().typeName()));
    out["capture"] = capture.join(QLatin1Char(';'));
    return out;
}

// A settings file in a folder of its own, for one test.
struct BenchFile {
    // Must stay declared before path, whose initializer uses it. The folder and the settings file
    // in it are deleted when the BenchFile goes, so it has to outlive its readers.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("Molvane.ini"));

    // Replaces the whole file with raw text, bypassing BenchSettings, so a test can store what the
    // setters would not write. A short write ends the run, since the test would otherwise judge
    // the wrong content.
    void write(const QByteArray& text) const {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    // Builds a new BenchSettings on each call, so a test can look at the file through a reader
    // that did not make the changes itself.
    std::shared_ptr<BenchSettings> open() const { return std::make_shared<BenchSettings>(path); }
};

// The real window over the shipped data, remembering its bench in a file.
struct BenchWindow {
    // Declared before window so that it is destroyed after it: the window is built on this state.
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    std::unique_ptr<MainWindow> window;

    // The settings are attached before the window is built, because the window takes its
    // remembered place while it is being constructed. Loading starts after that and needs the
    // event loop, which qWaitFor keeps running. The final refresh brings the labels up to date
    // before a test reads them.
    explicit BenchWindow(const BenchFile& file) {
        state.useBenchSettings(file.open());
        window = std::make_unique<MainWindow>(state);
        window->show();
        state.start();
        if (!QTest::qWaitFor([this] { return !state.loading; }))
            qFatal("the data files did not load: %s", qPrintable(state.status));
        window->refreshNow();
    }
    // The label must exist in the window under this object name; the result of the search is used
    // directly.
    QString text(const char* label) const {
        return window->findChild<QLabel*>(QLatin1String(label))->text();
    }
};

} // namespace

// QTest runs the private slots in the order they are declared, with initTestCase once before the
// others. Each test makes its own BenchFile, so none depends on what another has stored.
class BenchSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartRemembersNothingAndSpeaksKorean();
    void everySettingReadsBackAsWritten();
    // QTest finds this table through its name, the test's name plus "_data"; rename both together.
    void storedValuesThatDoNotCheckOutReadAsNotStored_data();
    void storedValuesThatDoNotCheckOutReadAsNotStored();
    void aFileOfGarbageReadsAsNothingStored();
    void recentProjectsAreNewestFirstEachOnceAndAtMostEight();
    void theStateTakesTheBenchAndTheProductOnceTheCatalogIsIn();
    void aProductTheCatalogLacksFallsBackToTheDefault();
    void aFailedLoadLeavesTheRememberedProductAlone();
    void aChannelTheProductCannotCaptureMovesToOneItCan();
    void theWindowComesBackAsItWasLeft();
    void aPlaceOnNoScreenFallsBackToTheDefault();
    void fileDialogsStartWhereTheirKindWasLastPicked();
};

void BenchSettingsTest::initTestCase() {
    // Done once, before any test builds a window.
    theme::apply(*qApp);
}

void BenchSettingsTest::firstStartRemembersNothingAndSpeaksKorean() {
    BenchFile file;
    // Read before a state is attached, because a state writes its starting values to the file.
    const auto nothing = readBack(*file.open());
    QCOMPARE(nothing["language"], QStringLiteral("none"));
    QCOMPARE(nothing["port"], QStringLiteral("none"));
    QCOMPARE(nothing["product"], QStringLiteral("none"));
    QCOMPARE(nothing["recent"], QString());

    // The folder does not exist and nothing is loaded here: the values checked below are there
    // without any data files.
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.useBenchSettings(file.open());
    QVERIFY(!state.english());
    QCOMPARE(state.portName, QStringLiteral("Simulator"));
    QCOMPARE(state.baudRate, 115200);
    QCOMPARE(state.driveId, 127);
    // What the state starts with is written, so the file says Korean now.
    QCOMPARE(readBack(*file.open())["language"], QStringLiteral("ko"));
}

void BenchSettingsTest::everySettingReadsBackAsWritten() {
    BenchFile file;
    // Real folders are needed, because a stored folder that does not exist reads back as empty.
    QTemporaryDir captures;
    QTemporaryDir waves;
    const auto bench = file.open();
    bench->setEnglish(true);
    bench->setPortName(QStringLiteral("/dev/ttyUSB0"));
    bench->setBaudRate(57600);
    // Zero is a valid drive ID and must not be taken for a missing one.
    bench->setDriveId(0);
    bench->setProduct(QStringLiteral("wheel"));
    // The negative x is deliberate: a window on a screen to the left of the primary one has such a
    // position.
    bench->setWindowGeometry(QByteArray::fromHex("01d9d0cb00030000"), QRect(-1920, 8, 1440, 900));
    bench->setFolder(FileKind::wave, waves.path());
    bench->addRecentProject(QStringLiteral("/bench/b.prj"));
    // Added last, so it is expected first. The comma in its name checks that one path does not
    // come back as two list entries.
    bench->addRecentProject(QStringLiteral("/bench/a, with comma.prj"));
    ScopeSetup scope = kDefaultScope;
    // The order differs from the defaults at every position, so a fallback to a default channel
    // would show.
    scope.channels = {"603F00", "606C00", "604100", "606100"};
    scope.offsets = {-0.5, 0, 0.25, 1000};
    scope.scales = {0.01, 10, 1, 100};
    scope.hidden = {0, 3};
    scope.capture = {{"smp_t_tb", "2.5"},
                     {"smp_c_tb", "800"},
                     {"smp_offset_tb", "40"},
                     {"trg_level_tb", "-12.5"},
                     {"trg_hyst_tb", "0.5"},
                     {"triggerMode", "Single"},
                     {"triggerEdge", "Falling Edge"},
                     {"triggerSource", 2},
                     {"alarmCapture", true},
                     {"alarmFolder", captures.path()},
                     // Not a capture setting: not kept.
                     {"stepSize", "100"}};
    bench->setScopeSetup(scope);

    // Read by another reader while the first is still there: every value
    // was on the disk as soon as it was set.
    const auto read = readBack(*file.open());
    QCOMPARE(read["language"], QStringLiteral("en"));
    QCOMPARE(read["port"], QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(read["baud"], QStringLiteral("57600"));
    QCOMPARE(read["id"], QStringLiteral("0"));
    QCOMPARE(read["product"], QStringLiteral("wheel"));
    QCOMPARE(read["geometry"], QStringLiteral("01d9d0cb00030000"));
    QCOMPARE(read["place"], QStringLiteral("-1920 8 1440x900"));
    QCOMPARE(read["wave folder"], waves.path());
    QCOMPARE(read["recent"], QStringLiteral("/bench/a, with comma.prj|/bench/b.prj"));
    QCOMPARE(read["channels"], QStringLiteral("603F00,606C00,604100,606100"));
    QCOMPARE(read["offsets"], QStringLiteral("-0.5,0,0.25,1000"));
    QCOMPARE(read["scales"], QStringLiteral("0.01,10,1,100"));
    QCOMPARE(read["hidden"], QStringLiteral("0,3"));
    // Each as the monitor's store keeps it: texts, a number, a flag.
    QCOMPARE(read["capture"],
             QStringLiteral("alarmCapture=true:bool;alarmFolder=%1:QString;smp_c_tb=800:QString;"
                            "smp_offset_tb=40:QString;smp_t_tb=2.5:QString;"
                            "trg_hyst_tb=0.5:QString;trg_level_tb=-12.5:QString;"
                            "triggerEdge=Falling Edge:QString;triggerMode=Single:QString;"
                            "triggerSource=2:int")
                 .arg(captures.path()));
}

void BenchSettingsTest::storedValuesThatDoNotCheckOutReadAsNotStored_data() {
    // Each row gives the raw file text, the readBack entry to look at, and the text expected
    // there: "none", an empty text or the default.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");

    QTest::newRow("another language") << QByteArray("[bench]\nlanguage=fr\n") << "language"
                                      << "none";
    QTest::newRow("baud in words") << QByteArray("[connection]\nbaudRate=fast\n") << "baud"
                                   << "none";
    QTest::newRow("negative baud") << QByteArray("[connection]\nbaudRate=-9600\n") << "baud"
                                   << "none";
    // Too large for a 32-bit int, so the number has to be refused and not cut down to something
    // that looks usable.
    QTest::newRow("baud no line runs at")
        << QByteArray("[connection]\nbaudRate=99999999999\n") << "baud"
        << "none";
    // A well-formed number is not enough: the rate must also be one of those on offer.
    QTest::newRow("baud the dialog does not offer")
        << QByteArray("[connection]\nbaudRate=12345\n") << "baud"
        << "none";
    QTest::newRow("baud of another type")
        << QByteArray("[connection]\nbaudRate=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n") << "baud"
        << "none";
    // The first value above the range, which ends at 255.
    QTest::newRow("drive ID above 255") << QByteArray("[connection]\ndriveId=256\n") << "id"
                                        << "none";
    QTest::newRow("drive ID with a fraction") << QByteArray("[connection]\ndriveId=12.5\n") << "id"
                                              << "none";
    // In an INI file an unquoted comma separates list entries, so this reads as two values and not
    // as one number.
    QTest::newRow("drive ID as a list") << QByteArray("[connection]\ndriveId=1, 2\n") << "id"
                                        << "none";
    QTest::newRow("empty port") << QByteArray("[connection]\nport=\n") << "port"
                                << "none";
    // The doubled backslash puts a backslash and an n into the file, which the INI reader turns
    // into a real line break inside the name.
    QTest::newRow("port with a line break") << QByteArray("[connection]\nport=COM\\n3\n") << "port"
                                            << "none";
    QTest::newRow("port as bytes") << QByteArray("[connection]\nport=@ByteArray(COM3)\n") << "port"
                                   << "none";
    QTest::newRow("port far too long")
        << QByteArray("[connection]\nport=" + QByteArray(300, 'C') + "\n") << "port"
        << "none";
    QTest::newRow("product as a list") << QByteArray("[bench]\nproduct=servo, wheel\n") << "product"
                                       << "none";
    QTest::newRow("geometry as text") << QByteArray("[window]\ngeometry=wide\n") << "geometry"
                                      << "none";
    // A place is x, y, width and height; with one of them missing, the other three are not used
    // either.
    QTest::newRow("place of three numbers") << QByteArray("[window]\nplace=1, 2, 3\n") << "place"
                                            << "none";
    QTest::newRow("place without a width")
        << QByteArray("[window]\nplace=10, 10, 0, 900\n") << "place"
        << "none";
    QTest::newRow("place beyond any desktop")
        << QByteArray("[window]\nplace=10, 9999999, 1440, 900\n") << "place"
        << "none";
    QTest::newRow("relative folder") << QByteArray("[folders]\nwave=captures\n") << "wave folder"
                                     << "";
    QTest::newRow("folder that has gone")
        << QByteArray("[folders]\nwave=/nonexistent/captures\n") << "wave folder"
        << "";
    // a.prj is dropped as relative, the second /p/x.prj as a repeat, and /p/q/../y.prj is cleaned
    // to /p/y.prj, which leaves two entries.
    QTest::newRow("recent: relative, repeated, unclean")
        << QByteArray("[projects]\nrecent=a.prj, /p/x.prj, /p/x.prj, /p/q/../y.prj\n") << "recent"
        << "/p/x.prj|/p/y.prj";
    // The list is stored newest first, so the first eight stay and /9 and /10 are dropped.
    QTest::newRow("recent: more than eight")
        << QByteArray("[projects]\nrecent=/1, /2, /3, /4, /5, /6, /7, /8, /9, /10\n") << "recent"
        << "/1|/2|/3|/4|/5|/6|/7|/8";
    // With the wrong number of entries the whole list gives way to the defaults, even though each
    // key in it is well formed.
    QTest::newRow("three channels")
        << QByteArray("[scope]\nchannels=603F00, 604100, 606100\n") << "channels"
        << "606C00,606300,607800,60FF00";
    // With four entries each is judged alone: 603f00 is kept in capitals, 60630Z is not
    // hexadecimal and 6041 is too short, so positions two and three take the defaults 606300 and
    // 607800, and 606100 stays.
    QTest::newRow("a channel that is no object key")
        << QByteArray("[scope]\nchannels=603f00, 60630Z, 6041, 606100\n") << "channels"
        << "603F00,606300,607800,606100";
    // Judged one by one as well: nan, inf and 5000 each become the default 0, and 2.5 stays.
    QTest::newRow("offsets not finite or too far")
        << QByteArray("[scope]\noffsets=nan, inf, 5000, 2.5\n") << "offsets"
        << "0,0,0,2.5";
    QTest::newRow("scales zero or too large")
        << QByteArray("[scope]\nscales=0, 1000, 0.1, 10\n") << "scales"
        << "1,1,0.1,10";
    // Channels count from 0 to 3 here. One bad index discards the whole set, so the valid 1 is not
    // hidden either.
    QTest::newRow("a hidden channel that is none")
        << QByteArray("[scope]\nhidden=1, 4\n") << "hidden"
        << "";
    // A backslash in an INI key separates groups, so this is the entry smp_c_tb in the group
    // capture under scope. A refused capture setting is left out, not replaced by a default.
    QTest::newRow("sample count below the least")
        << QByteArray("[scope]\ncapture\\smp_c_tb=5\n") << "capture"
        << "";
    QTest::newRow("sample interval in words")
        << QByteArray("[scope]\ncapture\\smp_t_tb=fast\n") << "capture"
        << "";
    QTest::newRow("trigger edge the monitor lacks")
        << QByteArray("[scope]\ncapture\\triggerEdge=Sideways\n") << "capture"
        << "";
    // The source counts from 0, so 4 would be a fifth channel.
    QTest::newRow("trigger source channel 5")
        << QByteArray("[scope]\ncapture\\triggerSource=4\n") << "capture"
        << "";
    QTest::newRow("capture on alarm neither true nor false")
        << QByteArray("[scope]\ncapture\\alarmCapture=yes\n") << "capture"
        << "";
    QTest::newRow("negative hysteresis")
        << QByteArray("[scope]\ncapture\\trg_hyst_tb=-1\n") << "capture"
        << "";
}

void BenchSettingsTest::storedValuesThatDoNotCheckOutReadAsNotStored() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    BenchFile file;
    file.write(ini);
    // The entry must be spelled exactly as in readBack: value() gives an empty text for an unknown
    // key, and some rows expect just that.
    QCOMPARE(readBack(*file.open()).value(entry), shown);
}

void BenchSettingsTest::aFileOfGarbageReadsAsNothingStored() {
    BenchFile empty;
    BenchFile garbage;
    static const char head[] =
        "\x00\xff[[[bench]]\n=\n@Variant(\x01\x02\xff)\nlanguage=@Variant(\\0\\0\\0\\x7f";
    // The length comes from sizeof, less the closing zero, because the text begins with a zero
    // byte and would count as empty if measured as a C string.
    QByteArray bytes(head, sizeof(head) - 1);
    // Repeatable noise: 7919 is odd, so the low bytes (0, 239, 222 and so on) run through all 256
    // values, twice in 512 steps.
    for (int i = 0; i < 512; ++i)
        bytes.append(char((i * 7919) & 0xFF));
    garbage.write(bytes);
    // The complete maps are compared, so no entry may pick up anything from the garbage.
    QCOMPARE(readBack(*garbage.open()), readBack(*empty.open()));
}

void BenchSettingsTest::recentProjectsAreNewestFirstEachOnceAndAtMostEight() {
    BenchFile file;
    const auto bench = file.open();
    for (int i = 1; i <= 10; ++i)
        bench->addRecentProject(QStringLiteral("/bench/%1.prj").arg(i));
    // Ten were added and eight are kept: the oldest two, 1 and 2, have fallen off the end.
    QCOMPARE(bench->recentProjects(),
             QStringList({"/bench/10.prj", "/bench/9.prj", "/bench/8.prj", "/bench/7.prj",
                          "/bench/6.prj", "/bench/5.prj", "/bench/4.prj", "/bench/3.prj"}));
    // Opened again, a project moves to the front instead of standing twice.
    bench->addRecentProject(QStringLiteral("/bench/./5.prj"));
    // The added path was /bench/./5.prj; it is cleaned before it is compared, otherwise it would
    // stand as a second entry beside /bench/5.prj.
    QCOMPARE(bench->recentProjects().first(), QStringLiteral("/bench/5.prj"));
    QCOMPARE(bench->recentProjects().count(QStringLiteral("/bench/5.prj")), 1);
    QCOMPARE(bench->recentProjects().size(), 8);
    bench->removeRecentProject(QStringLiteral("/bench/5.prj"));
    QVERIFY(!bench->recentProjects().contains(QStringLiteral("/bench/5.prj")));
    // A fresh reader sees the same list, so the removal has reached the file too.
    QCOMPARE(file.open()->recentProjects(), bench->recentProjects());
}

void BenchSettingsTest::theStateTakesTheBenchAndTheProductOnceTheCatalogIsIn() {
    BenchFile file;
    {
        // This writer lives only inside the block and is gone before the state opens the file.
        const auto bench = file.open();
        bench->setEnglish(true);
        bench->setPortName(QStringLiteral("COM7"));
        bench->setBaudRate(57600);
        bench->setDriveId(3);
        bench->setProduct(QStringLiteral("wheel"));
        ScopeSetup scope = kDefaultScope;
        scope.channels = {"603F00", "606C00", "604100", "606100"};
        scope.scales = {10, 1, 1, 0.1};
        scope.hidden = {2};
        scope.capture = {{"smp_c_tb", "800"}, {"triggerEdge", "Falling Edge"}};
        bench->setScopeSetup(scope);
    }
    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    state.useBenchSettings(file.open());
    // Language, port, baud rate and drive ID are taken over as soon as the settings are attached,
    // before any data is loaded.
    QVERIFY(state.english());
    QCOMPARE(state.portName, QStringLiteral("COM7"));
    QCOMPARE(state.baudRate, 57600);
    QCOMPARE(state.driveId, 3);
    // The product needs the catalog.
    QCOMPARE(state.product, QStringLiteral("servo"));

    await(state.load());
    QVERIFY2(!state.loading, qPrintable(state.status));
    // Loading has replaced the default servo with the remembered product, and the controller has
    // to follow it.
    QCOMPARE(state.product, QStringLiteral("wheel"));
    QCOMPARE(state.controller()->productKind(), QStringLiteral("wheel"));
    QCOMPARE(state.monitor.channels, QStringList({"603F00", "606C00", "604100", "606100"}));
    QCOMPARE(state.monitor.scales, QList<double>({10, 1, 1, 0.1}));
    QCOMPARE(state.monitor.hidden, QSet<int>{2});
    // Capture settings do not go to the monitor but into the form values of the scope page, under
    // the same keys.
    const QVariantMap store = state.formValues.value(QStringLiteral("Scope_form"));
    QCOMPARE(store.value("smp_c_tb").toString(), QStringLiteral("800"));
    QCOMPARE(store.value("triggerEdge").toString(), QStringLiteral("Falling Edge"));

    // From now on a change is written as it is made.
    state.baudRate = 9600;
    state.monitor.offsets[1] = 0.5;
    // Keep this call between the changes and the read: the state's fields are assigned directly,
    // and the file is read straight afterwards.
    state.refresh();
    const auto read = readBack(*file.open());
    QCOMPARE(read["baud"], QStringLiteral("9600"));
    QCOMPARE(read["offsets"], QStringLiteral("0,0.5,0,0"));
    QCOMPARE(read["product"], QStringLiteral("wheel"));
}

void BenchSettingsTest::aProductTheCatalogLacksFallsBackToTheDefault() {
    BenchFile file;
    file.open()->setProduct(QStringLiteral("tractor"));
    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    state.useBenchSettings(file.open());
    await(state.load());
    QVERIFY2(!state.loading, qPrintable(state.status));
    QCOMPARE(state.product, QStringLiteral("servo"));
    QCOMPARE(state.controller()->productKind(), QStringLiteral("servo"));
    // The fallback is written as well, so the unknown name is gone from the file.
    QCOMPARE(readBack(*file.open())["product"], QStringLiteral("servo"));
}

void BenchSettingsTest::aFailedLoadLeavesTheRememberedProductAlone() {
    BenchFile file;
    file.open()->setProduct(QStringLiteral("wheel"));
    // Nothing can be loaded from this folder, so loading stays true and the remembered product is
    // never applied.
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.useBenchSettings(file.open());
    await(state.load());
    QVERIFY(state.loading);
    // The state still holds its default product at this point. Neither refreshing nor disposing
    // may write that over the remembered one.
    state.refresh();
    state.dispose();
    QCOMPARE(readBack(*file.open())["product"], QStringLiteral("wheel"));
}

void BenchSettingsTest::aChannelTheProductCannotCaptureMovesToOneItCan() {
    BenchFile file;
    {
        const auto bench = file.open();
        bench->setProduct(QStringLiteral("brushless"));
        ScopeSetup scope = kDefaultScope;
        // 0x2000/01 is the servo's; the brushless product has no such object.
        scope.channels = {"606C00", "200001", "607800", "60FF00"};
        bench->setScopeSetup(scope);
    }
    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    state.useBenchSettings(file.open());
    await(state.load());
    QCOMPARE(state.product, QStringLiteral("brushless"));
    // Which channel takes its place is left open; it only has to be one that the product can read.
    QVERIFY(state.monitor.channels.at(1) != QStringLiteral("200001"));
    QVERIFY(state.controller()->access().canRead(state.monitor.channels.at(1)));
    QCOMPARE(state.monitor.channels.at(0), QStringLiteral("606C00"));
}

void BenchSettingsTest::theWindowComesBackAsItWasLeft() {
    BenchFile file;
    // Declared outside the block because it is compared with the second window, after the first
    // has been destroyed.
    QRect place;
    {
        BenchWindow first(file);
        // Confirms the Korean start, so that the English found in the second window can only come
        // from the file.
        QVERIFY(first.text("navigationSettings").startsWith(QString::fromUtf8("드라이브 ID")));
        first.window->findChild<QAction*>("language_english")->trigger();
        // As the connection dialog leaves them after Open.
        first.state.portName = QStringLiteral("COM4");
        first.state.baudRate = 38400;
        first.state.driveId = 12;
        first.state.refresh();
        // A product chosen in the project wizard.
        first.window->findChild<QAction*>("projectMenu_0")->trigger();
        QDialog* wizard = nullptr;
        // The wizard appears some time after the menu action, so the search is repeated until it
        // is found and visible. The null check must come first.
        QTRY_VERIFY((wizard = first.window->findChild<QDialog*>("projectWizardDialog")) &&
                    wizard->isVisible());
        QTest::mouseClick(wizard->findChild<QRadioButton*>("projectKind_brushless"),
                          Qt::LeftButton);
        QTest::mouseClick(wizard->findChild<QWidget*>("finishButton"), Qt::LeftButton);
        QTRY_COMPARE(first.state.product, QStringLiteral("brushless"));
        // The monitor's channel 2 on the status word, channel 4 hidden, as
        // its controls leave them.
        first.state.navigate(QStringLiteral("Scope_form"));
        first.window->refreshNow();
        first.state.monitor.channels[1] = QStringLiteral("604100");
        first.state.monitor.hidden.insert(3);
        first.state.refresh();
        // Somewhere else than where it opened, and smaller.
        place = QRect(40, 30, 760, 540);
        first.window->setGeometry(place);
        // Makes sure the platform accepted the geometry; otherwise the comparison at the end would
        // test something else.
        QCOMPARE(first.window->geometry(), place);
        first.window->close();
        // Waits until the state has noticed the closing before the block destroys the window and
        // then the state.
        QTRY_VERIFY(!first.state.shown());
    }
    BenchWindow second(file);
    QVERIFY(second.state.english());
    QCOMPARE(second.text("navigationSettings"), QStringLiteral("Device ID: 12\nBaud: 38400"));
    QCOMPARE(second.state.portName, QStringLiteral("COM4"));
    QCOMPARE(second.text("connectionTag"), QStringLiteral("BRUSHLESS  |  OFFLINE"));
    QCOMPARE(second.state.controller()->productKind(), QStringLiteral("brushless"));
    QCOMPARE(second.state.monitor.channels.at(1), QStringLiteral("604100"));
    QCOMPARE(second.state.monitor.hidden, QSet<int>{3});
    // Checked apart from the geometry itself, to show that the place was restored and did not
    // merely happen to match.
    QVERIFY(second.window->geometryRestored());
    QCOMPARE(second.window->geometry(), place);
}

void BenchSettingsTest::aPlaceOnNoScreenFallsBackToTheDefault() {
    BenchFile file;
    {
        WorkbenchState state(QStringLiteral("/nonexistent"));
        state.useBenchSettings(file.open());
        MainWindow window(state);
        window.show();
        // Where a screen stood that has since been taken away.
        const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
        window.setGeometry(screens.right() + 4000, screens.bottom() + 4000, 700, 500);
        window.close();
    }
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.useBenchSettings(file.open());
    MainWindow window(state);
    // The second window is never shown: its place is already decided when the constructor returns.
    QVERIFY(!window.geometryRestored());
    QCOMPARE(window.geometry(), QRect(10, 10, 1440, 900));
}

void BenchSettingsTest::fileDialogsStartWhereTheirKindWasLastPicked() {
    BenchFile file;
    QTemporaryDir waves;
    QTemporaryDir images;
    QFile image(images.filePath(QStringLiteral("drive.bin")));
    // Opening for writing creates the empty file, so that the dialog has something real to pick.
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    const auto bench = file.open();
    bench->setFolder(FileKind::wave, waves.path());
    PlatformFileDialogs dialogs(bench);
    QCOMPARE(dialogs.startFolder(FileKind::wave), waves.path());
    // No firmware folder is stored yet, so the dialog starts in the home folder.
    QCOMPARE(dialogs.startFolder(FileKind::firmware), QDir::homePath());

    QWidget parent;
    parent.show();
    // Returns while the dialog is still open; the answer is collected by await below, after the
    // dialog has been accepted.
    auto asked = dialogs.openFile(&parent, FileKind::firmware);
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = parent.findChild<QFileDialog*>("openFileDialog")) && dialog->isVisible());
    QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
    // The user goes to another folder and picks a file there.
    dialog->selectFile(image.fileName());
    // accept() is protected in QFileDialog, so it is called by name through Qt's meta-object
    // system.
    QMetaObject::invokeMethod(dialog, "accept");
    QCOMPARE(await(std::move(asked)), std::optional<QString>(image.fileName()));
    // What is remembered is the folder of the picked file, not the file, and a fresh reader
    // already finds it.
    QCOMPARE(file.open()->folder(FileKind::firmware), images.path());
    QCOMPARE(dialogs.startFolder(FileKind::firmware), images.path());
    // Other kinds keep their own folders.
    QCOMPARE(dialogs.startFolder(FileKind::wave), waves.path());
}

// Supplies main() with the QApplication that the widgets need. The moc file has to be included
// after it, because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(BenchSettingsTest)
#include "tst_bench_settings.moc"
