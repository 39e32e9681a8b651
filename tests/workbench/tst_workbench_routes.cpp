/*
 * Tests which screens a product's objects make available, which drive actions are allowed, what
 * navigation changes in the workbench, and how a measured velocity is written. The tests build a
 * WorkbenchState on a folder that does not exist and hand catalog text straight to its controller,
 * so they do not depend on the state's own file loading. The text is either the shipped catalog,
 * whole or with servo records removed, or a small catalog from CatalogBuilder. Where a test needs
 * a connected drive, the catalog is loaded first and connectSimulator follows.
 */
#include "drive/motion_control.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "workbench/workbench_state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

struct DriveControllerProbe {
    static void fault(DriveController& c, qint64 code) { c._setFault(code); }
};

namespace {

// MOLVANE_SOURCE_DIR has to be a string literal, because it is joined to the path at compile time.
// The helper returns a value, so QVERIFY cannot be used in it; qFatal ends the whole run instead.
QJsonObject shippedCatalog() {
    QFile file(QStringLiteral(MOLVANE_SOURCE_DIR "/assets/data/catalog.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the shipped catalog");
    // Malformed JSON gives a null document, whose object is empty. The callers then see a catalog
    // without products rather than an error.
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The shipped catalog with some servo objects taken out.
QString shippedWithout(const QStringList& keys) {
    // Each toObject call yields an independent copy, so changing servo does not change products or
    // catalog.
    QJsonObject catalog = shippedCatalog();
    QJsonObject products = catalog.value("products").toObject();
    QJsonObject servo = products.value("servo").toObject();
    QJsonArray kept;
    for (const QJsonValue& object : servo.value("objects").toArray()) {
        const QJsonObject record = object.toObject();
        // Index and subindex are joined in upper case, so "60ff" and "00" become "60FF00". The
        // comparison is case-sensitive, so callers must pass their keys in upper case too.
        const QString key = record.value("index").toString().toUpper() +
                            record.value("subIndex").toString().toUpper();
        if (!keys.contains(key))
            kept.append(record);
    }
    // The copies are put back from the inside out. Leaving out one of these inserts would lose the
    // filtered list and return the catalog unchanged.
    servo.insert("objects", kept);
    products.insert("servo", servo);
    catalog.insert("products", products);
    return QString::fromUtf8(QJsonDocument(catalog).toJson(QJsonDocument::Compact));
}

// An empty key list drops no record, yet the text takes the same parse and rewrite as the reduced
// catalogs, so the two differ only in the removed objects.
QString shippedText() {
    return shippedWithout({});
}

// The order matters: the route test collects its result in this order, so the expected lists in
// the data rows must follow it.
const QStringList kAllRoutes = {"Easy_form",     "Io_form",     "Parameter_form",
                                "ObjDictionary", "Homing_form", "Scope_form",
                                "Err_form",      "ExPara_form", "FwDl_form"};

} // namespace

class WorkbenchRoutesTest : public QObject {
    Q_OBJECT

private slots:
    void routesFollowTheProductsObjects_data();
    void routesFollowTheProductsObjects();
    void commissioningStaysWithoutTargetVelocity();
    void driveActionsNeedAConnectionAndTheirFeature();
    void driveActionsReportInTheCurrentLanguage_data();
    void driveActionsReportInTheCurrentLanguage();
    void aDisallowedDriveActionFails();
    void navigationOpensEachTabOnceAndEmptiesTheSearch();
    void navigationIgnoresUnofferedRoutes();
    void navigationStopsAHeldJog();
    void navigationToTheIoScreenWatchesItsObjects();
    void measuredVelocity_data();
    void measuredVelocity();
};

// Each row pairs a catalog with the full list of routes it should offer, so a route offered by
// mistake fails the row just as a missing one does.
void WorkbenchRoutesTest::routesFollowTheProductsObjects_data() {
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("shipped servo") << shippedText() << kAllRoutes;
    // Err_form and FwDl_form do not depend on objects: they remain even when the list is empty.
    QTest::newRow("no objects") << CatalogBuilder().member("servo", "objects", QJsonArray()).text()
                                << QStringList{"Err_form", "FwDl_form"};
    // One object is enough for the parameter list and the dictionary, but since it cannot be read,
    // Scope_form and ExPara_form stay away.
    QTest::newRow("only write-only objects")
        << CatalogBuilder().object("servo", "200000", "Unsigned16", "W").text()
        << QStringList{"Parameter_form", "ObjDictionary", "Err_form", "FwDl_form"};
    // 60FD00 brings the I/O screen and 607C00 the homing screen. Easy_form is still missing, as
    // neither object lets the drive move.
    QTest::newRow("inputs and a homing offset")
        << CatalogBuilder()
               .object("servo", "60FD00", "Unsigned32", "R", "Din state")
               .object("servo", "607C00", "Integer32", "RW", "Home offset")
               .text()
        << QStringList{"Io_form",    "Parameter_form", "ObjDictionary", "Homing_form",
                       "Scope_form", "Err_form",       "ExPara_form",   "FwDl_form"};
    // Here subindex 01 of 60FE is present without any 60FD object, and Io_form is offered all the
    // same. Without 607C00 there is no Homing_form.
    QTest::newRow("outputs by name only")
        << CatalogBuilder().object("servo", "60FE01", "Unsigned32", "RW", "Dout physical").text()
        << QStringList{"Io_form",  "Parameter_form", "ObjDictionary", "Scope_form",
                       "Err_form", "ExPara_form",    "FwDl_form"};
}

void WorkbenchRoutesTest::routesFollowTheProductsObjects() {
    QFETCH(QString, catalog);
    QFETCH(QStringList, offered);
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(catalog);
    QStringList seen;
    for (const QString& route : kAllRoutes)
        if (state.routeSupported(route))
            seen.append(route);
    QCOMPARE(seen, offered);
    // A name outside the known routes must be answered with false, whatever the catalog holds.
    QVERIFY(!state.routeSupported("Unknown_form"));
}

void WorkbenchRoutesTest::commissioningStaysWithoutTargetVelocity() {
    // Jogging needs the target velocity; position moves do not, so the
    // commissioning screen is still offered.
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedWithout({"60FF00"}));
    QVERIFY(!state.feature(DriveFeature::jog));
    // Either feature will do. Checking this first shows that position moves survived the removal,
    // so a failure in the next line concerns the route rule alone.
    QVERIFY(state.feature(DriveFeature::position) || state.feature(DriveFeature::autorun));
    QVERIFY(state.routeSupported("Easy_form"));
}

// Two conditions are tested apart: first the same catalog before and after connecting, then a
// connected drive whose catalog lacks an object.
void WorkbenchRoutesTest::driveActionsNeedAConnectionAndTheirFeature() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedText());
    QVERIFY(state.driverActionAllowed(0));
    // Action 0 is allowed without a connection; 1 to 4 are not. The number is printed on failure
    // because the loop would otherwise not tell which action broke.
    for (int i = 1; i <= 4; ++i)
        QVERIFY2(!state.driverActionAllowed(i), qPrintable(QString::number(i)));
    state.controller()->connectSimulator();
    for (int i = 0; i <= 4; ++i)
        QVERIFY2(state.driverActionAllowed(i), qPrintable(QString::number(i)));

    // A product without the reboot object: the connection alone is not enough.
    WorkbenchState bare(QStringLiteral("/nonexistent"));
    bare.controller()->loadCatalog(
        CatalogBuilder().object("servo", "604000", "Unsigned16", "RW").text());
    bare.controller()->connectSimulator();
    // Action 0 needs neither a connection nor an object, so it serves as the contrast to action 4
    // on this product.
    QVERIFY(bare.driverActionAllowed(0));
    QVERIFY(!bare.driverActionAllowed(4));
}

// Each action number appears in one row, with the languages alternating, so each message is
// checked in a single language only.
void WorkbenchRoutesTest::driveActionsReportInTheCurrentLanguage_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");
    QTest::newRow("save control, en") << 1 << true << "Save control parameters requested";
    QTest::newRow("save motor, ko")
        << 2 << false << QString::fromUtf8("모터 파라미터 저장 명령을 전송했습니다.");
    QTest::newRow("initialise, en") << 3 << true << "Initialize control requested";
    QTest::newRow("reboot, ko") << 4 << false
                                << QString::fromUtf8("드라이브 재시작 명령을 전송했습니다.");
}

void WorkbenchRoutesTest::driveActionsReportInTheCurrentLanguage() {
    QFETCH(int, number);
    QFETCH(bool, english);
    QFETCH(QString, message);
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedText());
    state.setLanguage(english);
    state.controller()->connectSimulator();
    // The spy is created after the language change and the connection, so it counts only what the
    // action itself reports.
    QSignalSpy shown(&state, &WorkbenchState::messageShown);
    // A refusal would also produce one message, because safe turns exceptions into messages; only
    // the comparison of the text tells success from failure. The lambda captures by reference, so
    // the task must finish before this function returns.
    await(state.safe([&]() -> QCoro::Task<void> { co_await state.driveAction(number); }));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), message);
    QCOMPARE(state.status, message);
}

// The simulator is left unconnected, which makes action 4 unavailable. The exception does not
// leave safe but arrives in status with its "Bad state: " prefix.
void WorkbenchRoutesTest::aDisallowedDriveActionFails() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedText());
    await(state.safe([&]() -> QCoro::Task<void> { co_await state.driveAction(4); }));
    QCOMPARE(state.status, QStringLiteral("Bad state: Unavailable driver action"));
}

void WorkbenchRoutesTest::navigationOpensEachTabOnceAndEmptiesTheSearch() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedText());
    state.searchText = "velocity";
    state.navigate("Parameter_form");
    state.searchText = "torque";
    state.navigate("Err_form");
    state.searchText = "again";
    // The third call returns to a tab that is already open. It must become current again and clear
    // "again" from the search without adding a second entry.
    state.navigate("Parameter_form");
    QCOMPARE(state.route, QStringLiteral("Parameter_form"));
    // Tabs keep the order in which they were first opened, starting with Easy_form, which is open
    // from construction.
    QCOMPARE(state.openRoutes, (QStringList{"Easy_form", "Parameter_form", "Err_form"}));
    QCOMPARE(state.searchText, QString());
}

void WorkbenchRoutesTest::navigationIgnoresUnofferedRoutes() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(
        CatalogBuilder().object("servo", "200000", "Unsigned16", "W").text());
    state.searchText = "kept";
    QSignalSpy redraws(&state, &WorkbenchState::refreshRequested);
    // Io_form is a known route this catalog does not offer, while Nowhere is not a route at all.
    // Both calls must return without a trace, including the search text and the redraw signal.
    state.navigate("Io_form");
    state.navigate("Nowhere");
    // The start route stays current even though a catalog with just this object does not offer
    // Easy_form; navigate refuses new routes but does not leave the present one.
    QCOMPARE(state.route, QStringLiteral("Easy_form"));
    QCOMPARE(state.openRoutes, QStringList{"Easy_form"});
    QCOMPARE(state.searchText, QStringLiteral("kept"));
    QCOMPARE(redraws.size(), 0);
}

void WorkbenchRoutesTest::navigationStopsAHeldJog() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedText());
    state.controller()->connectSimulator();
    await(state.motion().setEnabled(true, "jog"));
    await(state.motion().startJog(1000, 1000, 100));
    // The jog was started directly on the motion control, so the flag that marks it as held has to
    // be set by hand.
    state.jogHeld = true;
    // Waiting for a velocity other than zero matters: otherwise the final comparison could pass on
    // a zero from before the jog began.
    QTRY_VERIFY(state.controller()->targetVelocity() != 0);
    state.navigate("Parameter_form");
    QVERIFY(!state.jogHeld);
    QCOMPARE(state.route, QStringLiteral("Parameter_form"));
    // The stop is started, not awaited: the drive is told to come to rest.
    QTRY_COMPARE(state.controller()->targetVelocity(), 0.0);
}

void WorkbenchRoutesTest::navigationToTheIoScreenWatchesItsObjects() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(shippedText());
    QVERIFY(state.controller()->watchedKeys().isEmpty());
    state.navigate("Io_form");
    const QStringList watched = state.controller()->watchedKeys();
    // Without this check the loop below would pass on an empty list and prove nothing.
    QVERIFY(!watched.isEmpty());
    for (const QString& key : watched) {
        const auto object = state.parameter(key);
        // The lookup result is tested before it is used, so a watched key missing from the catalog
        // fails with its name instead of crashing.
        QVERIFY2(object && object->readable(), qPrintable(key));
    }
}

// Three rows reach the raw fallback for different reasons, and the last takes the conversion.
void WorkbenchRoutesTest::measuredVelocity_data() {
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<QString>("shown");
    const QString noFormula =
        CatalogBuilder().object("servo", "606C00", "Integer32", "R", "Velocity actual").text();
    // The formula divides by a value from object 641003. The catalog defines that object, but no
    // drive is connected, so there is no value to divide by.
    const QString needsUnread = CatalogBuilder()
                                    .object("servo", "606C00", "Integer32", "R", "Velocity actual",
                                            "[DEC rpm] N*60/[64100320]")
                                    .object("servo", "641003", "Unsigned32", "RW")
                                    .text();
    const QString noObject = CatalogBuilder().object("servo", "604000", "Unsigned16", "RW").text();
    const QString scaled =
        CatalogBuilder()
            .object("servo", "606C00", "Integer32", "R", "Velocity actual", "[DEC rpm] N*60/1000")
            .text();
    // Without a conversion the drive's raw count, said to be raw: never
    // under a unit it is not in.
    QTest::newRow("no velocity object") << noObject << 1500.44 << "1500 raw";
    QTest::newRow("no rpm formula") << noFormula << 1500.4 << "1500 raw";
    QTest::newRow("formula needs an unread object") << needsUnread << 1500.4 << "1500 raw";
    // 1000.4 is rounded to 1000, and 1000*60/1000 gives 60, shown with one decimal and no "raw".
    QTest::newRow("formula converts the rounded value") << scaled << 1000.4 << "60.0";
}

void WorkbenchRoutesTest::measuredVelocity() {
    QFETCH(QString, catalog);
    QFETCH(double, velocity);
    QFETCH(QString, shown);
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(catalog);
    // The velocity is passed in as an argument, so no connection is needed; the catalog alone
    // decides how it is written.
    QCOMPARE(state.measured(velocity), shown);
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(WorkbenchRoutesTest)
#include "tst_workbench_routes.moc"
