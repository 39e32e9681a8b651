/*
 * Checks how DriveController loads a catalog, picks a product from it and answers questions about
 * that product. Most tests build their catalog text with CatalogBuilder, load it, optionally
 * select another product, then compare the controller's answers, its refusal text or its count of
 * changed signals. Loading has to come first, because selection draws on the loaded products and a
 * successful load selects "servo". The quick stop test instead reads the catalog file under the
 * source directory and stores drive values before asking for a time.
 */
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "support/catalog_builder.h"
#include "support/test_text.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The two products differ on purpose, and tests rely on the details: servo has six objects and
// wheel four, 608100 is writable in servo but read-only in wheel, and wheel lists mode 4 without
// any object beyond the shared ones. Adding or removing an object here changes the sizes expected
// in loadingSelectsServo.
CatalogBuilder servoAndWheel() {
    CatalogBuilder catalog;
    catalog.object("servo", "604100", "Unsigned16", "R", "Statusword")
        .object("servo", "606000", "Integer8", "RW", "Modes of operation")
        .object("servo", "607A00", "Integer32", "RW")
        .object("servo", "608100", "Unsigned32", "RW")
        .object("servo", "60FF00", "Integer32", "RW")
        .object("servo", "609800", "Integer8", "RW")
        .modes("servo", {"1", "3", "6", "7"})
        .object("wheel", "604100", "Unsigned16", "R")
        .object("wheel", "606000", "Integer8", "RW")
        .object("wheel", "607A00", "Integer32", "RW")
        .object("wheel", "608100", "Unsigned32", "R")
        .modes("wheel", {"1", "4"});
    return catalog;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row, so the two must be
// renamed together.
class DriveControllerCatalogTest : public QObject {
    Q_OBJECT

private slots:
    void loadingSelectsServo();
    void badCatalogsAreRefused_data();
    void badCatalogsAreRefused();
    void lookupIgnoresCase();
    void modesNeedTheirObjectsWritable_data();
    void modesNeedTheirObjectsWritable();
    void accessIsKeptAndFollowsTheProduct();
    void theQuickStopRampTakesItsTimeFromTheUnits_data();
    void theQuickStopRampTakesItsTimeFromTheUnits();
};

void DriveControllerCatalogTest::loadingSelectsServo() {
    DriveController controller;
    QSignalSpy changed(&controller, &DriveController::changed);
    controller.loadCatalog(servoAndWheel().text());
    QCOMPARE(controller.productKind(), QStringLiteral("servo"));
    QCOMPARE(controller.objects().size(), 6);
    QCOMPARE(controller.objects().first().key(), QStringLiteral("604100"));
    QVERIFY(controller.productSpec().contains("operationModes"));
    QCOMPARE(controller.products().keys(), QStringList({"servo", "wheel"}));
    // Loading also selects servo, yet the two steps together must emit a single signal.
    QCOMPARE(changed.count(), 1);

    controller.selectProduct("wheel");
    QCOMPARE(controller.productKind(), QStringLiteral("wheel"));
    QCOMPARE(controller.objects().size(), 4);
    QCOMPARE(changed.count(), 2);

    // A kind the catalog lacks is refused and the selection stays.
    QCOMPARE(failureOf([&] { controller.selectProduct("stepper"); }),
             QStringLiteral("Invalid argument (product): \"stepper\""));
    QCOMPARE(controller.productKind(), QStringLiteral("wheel"));
    QCOMPARE(controller.objects().size(), 4);
    QCOMPARE(changed.count(), 2);
}

void DriveControllerCatalogTest::badCatalogsAreRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // Just the prefix is expected, since the rest of the message comes from the parse error;
    // badCatalogsAreRefused therefore compares with startsWith.
    QTest::newRow("not JSON") << "{\"products\":"
                              << "FormatException: ";
    QTest::newRow("a list") << "[1,2]"
                            << "Catalog must be a JSON object";
    QTest::newRow("products missing") << "{}"
                                      << "Catalog member \"products\" must be an object";
    QTest::newRow("products a list") << "{\"products\":[]}"
                                     << "Catalog member \"products\" must be an object";
    // The catalog is well formed, but loading ends by selecting servo, so its absence is reported
    // in the same form as a failed selectProduct.
    QTest::newRow("no servo")
        << CatalogBuilder().object("wheel", "604100", "Unsigned16", "R").text()
        << "Invalid argument (product): \"servo\"";
    QTest::newRow("product not an object") << "{\"products\":{\"servo\":3}}"
                                           << "Catalog product \"servo\" must be an object";
    QTest::newRow("objects not a list")
        << "{\"products\":{\"servo\":{\"objects\":{}}}}"
        << "Catalog product \"servo\" member \"objects\" must be a list";
    QTest::newRow("object record not an object")
        << CatalogBuilder().record("servo", 5).text()
        << "Catalog product \"servo\" holds an object that is not a JSON object";
    // The index must be a JSON string: a number is refused rather than converted, even when its
    // digits would be valid.
    QTest::newRow("object index a number")
        << CatalogBuilder().record("servo", QJsonObject{{"index", 1}, {"subIndex", "0"}}).text()
        << "Catalog object member \"index\" must be text";
    // Keys have four and two digits: larger ones would collide
    // (0x100001/00 and 0x10000/0x100 both read "10000100").
    QTest::newRow("index above FFFF")
        << CatalogBuilder()
               .record("servo", QJsonObject{{"index", "100001"}, {"subIndex", "00"}})
               .text()
        << "FormatException: Catalog object member \"index\" is above FFFF: 100001";
    // Hexadecimal 100 is 256, the first value that no longer fits two digits.
    QTest::newRow("sub-index above FF")
        << CatalogBuilder()
               .record("servo", QJsonObject{{"index", "1000"}, {"subIndex", "100"}})
               .text()
        << "FormatException: Catalog object member \"subIndex\" is above FF: 100";
    // Keys are compared without regard to case, so 60FF00 and 60ff00 clash although their types
    // and names differ. The message shows the upper-case form.
    QTest::newRow("a key listed twice, in either case")
        << CatalogBuilder()
               .object("servo", "60FF00", "Integer32", "RW", "first")
               .object("servo", "60ff00", "Integer16", "RW", "second")
               .text()
        << "FormatException: Catalog product \"servo\" lists object 60FF00 twice";
    // Servo is valid here and would be the one selected; the load still fails because the records
    // of the other products are checked too.
    QTest::newRow("a bad record in a product not selected")
        << CatalogBuilder()
               .object("servo", "604100", "Unsigned16", "R")
               .record("wheel", QJsonObject{{"index", "60G0"}, {"subIndex", "0"}})
               .text()
        << "FormatException: Catalog object member \"index\" is not hexadecimal: 60G0";
}

// Each bad text is tried twice: on a fresh controller, which must stay empty, and over a good
// catalog, which must survive untouched.
void DriveControllerCatalogTest::badCatalogsAreRefused() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    DriveController controller;
    const QString failure = failureOf([&] { controller.loadCatalog(text); });
    QVERIFY2(failure.startsWith(message), qPrintable(failure));
    QVERIFY(controller.objects().isEmpty());
    QVERIFY(controller.products().isEmpty());

    // Over a catalog already loaded, a refused one changes nothing: the
    // products, the selection and its objects stay.
    controller.loadCatalog(servoAndWheel().text());
    // Wheel is chosen because a load selects servo by itself; with servo selected, a refused load
    // that reset the selection would go unnoticed.
    controller.selectProduct("wheel");
    const QJsonObject products = controller.products();
    const qsizetype objects = controller.objects().size();
    // The spy is created after the good load and the selection, so their signals are not counted
    // and the expected total is 0.
    QSignalSpy changed(&controller, &DriveController::changed);
    QVERIFY(!failureOf([&] { controller.loadCatalog(text); }).isEmpty());
    QCOMPARE(controller.products(), products);
    QCOMPARE(controller.productKind(), QStringLiteral("wheel"));
    QCOMPARE(controller.objects().size(), objects);
    QCOMPARE(changed.count(), 0);
}

void DriveControllerCatalogTest::lookupIgnoresCase() {
    DriveController controller;
    controller.loadCatalog(
        CatalogBuilder().object("servo", "60ff00", "Integer32", "RW", "velocity").text());
    QCOMPARE(controller.parameter("60ff00")->name(), QStringLiteral("velocity"));
    QCOMPARE(controller.parameter("60FF00")->name(), QStringLiteral("velocity"));
    // A key the catalog lacks gives a null result, not an exception.
    QVERIFY(!controller.parameter("604100"));
}

// A mode counts as supported when the product lists it and the objects it needs are present and
// writable. The false rows break one condition each.
void DriveControllerCatalogTest::modesNeedTheirObjectsWritable_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("supported");

    QTest::newRow("servo position") << "servo" << 1 << true;
    QTest::newRow("servo velocity") << "servo" << 3 << true;
    QTest::newRow("servo homing") << "servo" << 6 << true;
    QTest::newRow("listed mode with no extra objects") << "servo" << 7 << true;
    QTest::newRow("mode not listed") << "servo" << 4 << false;
    // Wheel lists mode 1 and its 607A00 is writable, but 608100 is "R", and one read-only object
    // is enough to rule the mode out.
    QTest::newRow("profile velocity read-only in wheel") << "wheel" << 1 << false;
    QTest::newRow("torque object missing") << "wheel" << 4 << false;
}

void DriveControllerCatalogTest::modesNeedTheirObjectsWritable() {
    QFETCH(QString, product);
    QFETCH(int, mode);
    DriveController controller;
    controller.loadCatalog(servoAndWheel().text());
    controller.selectProduct(product);
    // QTEST compares with the named column of the current row, so "supported" needs no QFETCH.
    QTEST(controller.supportsMode(mode), "supported");
}

// Callers may hold on to the access object across a product change: its address stays the same
// while its answers follow the selected product.
void DriveControllerCatalogTest::accessIsKeptAndFollowsTheProduct() {
    DriveController controller;
    controller.loadCatalog(servoAndWheel().text());
    ObjectAccess* access = &controller.access();
    // For 606000 the value to be written is itself a mode number, so requireWrite also checks it
    // against the product's modes. The object is writable, yet 4 is refused because servo does not
    // list it.
    QCOMPARE(failureOf([&] { controller.access().requireWrite("606000", 4); }),
             QStringLiteral("Bad state: servo: unsupported operation mode 4"));
    QCOMPARE(failureOf([&] { controller.access().requireWrite("606000", 3); }), QString());
    QVERIFY(controller.access().canWrite("609800"));

    controller.selectProduct("wheel");
    QCOMPARE(&controller.access(), access);
    // Comparing addresses shows that repeated calls return the same object, not a new one each
    // time.
    QCOMPARE(&controller.capabilities(), &controller.capabilities());
    // Servo allowed this write above; wheel has no 609800 at all, and a missing object counts as
    // not writable.
    QVERIFY(!controller.access().canWrite("609800"));
    QCOMPARE(failureOf([&] { controller.access().requireWrite("606000", 3); }),
             QStringLiteral("Bad state: wheel: unsupported operation mode 3"));
}

void DriveControllerCatalogTest::theQuickStopRampTakesItsTimeFromTheUnits_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<DriveValues>("values");
    QTest::addColumn<qint64>("velocity"); // raw 0x606C
    QTest::addColumn<double>("seconds");  // negative: no time can be had

    // 3000 rpm down at 100 rps/s: half a second, although the raw counts
    // (3072000 and 6144) differ by a factor of 500.
    const DriveValues servo{{"641003", 1875}, {"609401", 1}, {"609402", 1},
                            {"609701", 1},    {"609702", 1}, {"608500", 6144}};
    // 3000 rpm is 50 turns per second, and 50 / 100 gives 0.5 s. Dividing the raw numbers directly
    // would give 500.
    QTest::newRow("servo") << "servo" << servo << qint64(3072000) << 0.5;
    // The sign of the velocity gives the direction, so the time must come from its magnitude.
    QTest::newRow("servo, turning backwards") << "servo" << servo << qint64(-3072000) << 0.5;
    // No factor objects are needed for this product. The raw quotient is 30000 / 1000 = 30, and
    // the expected 0.5 is that divided by 60, as for rpm against turns per second squared.
    QTest::newRow("brushless") << "brushless" << DriveValues{{"608500", 1000}} << qint64(30000)
                               << 0.5;
    DriveValues unread = servo;
    unread.remove("609702");
    QTest::newRow("a factor not read") << "servo" << unread << qint64(3072000) << -1.0;
    DriveValues noRamp = servo;
    noRamp.remove("608500");
    QTest::newRow("deceleration not read") << "servo" << noRamp << qint64(3072000) << -1.0;
    // The row above already holds its own copy of the values, so noRamp can be changed and used
    // again. A deceleration of 0 would never stop the drive, hence no time.
    noRamp.insert("608500", 0);
    QTest::newRow("no deceleration") << "servo" << noRamp << qint64(3072000) << -1.0;
    // A factor that was read as 0 is treated like one not read: the result is empty, not infinite
    // or zero.
    DriveValues zeroFactor = servo;
    zeroFactor.insert("609402", 0);
    QTest::newRow("a factor of 0") << "servo" << zeroFactor << qint64(3072000) << -1.0;
}

void DriveControllerCatalogTest::theQuickStopRampTakesItsTimeFromTheUnits() {
    QFETCH(QString, product);
    QFETCH(DriveValues, values);
    QFETCH(qint64, velocity);
    QFETCH(double, seconds);
    // The real catalog is used because the expected times depend on its unit data and
    // servoAndWheel has no "brushless". Changing that file can therefore make this test fail.
    QFile shipped(QStringLiteral(MOLVANE_SOURCE_DIR "/assets/data/catalog.json"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    DriveController controller;
    controller.loadCatalog(QString::fromUtf8(shipped.readAll()));
    controller.selectProduct(product);
    controller.storeValues(values);
    const std::optional<double> ramp = controller.quickStopRampSeconds(velocity);
    // A negative number in the table stands for an empty optional, which is different from a ramp
    // of 0 seconds.
    if (seconds < 0) {
        QVERIFY2(!ramp, qPrintable(QString::number(ramp.value_or(0))));
    } else {
        // QVERIFY returns from the test on failure, so the dereference below is reached only when
        // there is a value.
        QVERIFY(ramp);
        QVERIFY2(qAbs(*ramp - seconds) < 1e-9, qPrintable(QString::number(*ramp)));
    }
}

// This main creates a QCoreApplication, so the test runs without a display. The moc include after
// it is needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DriveControllerCatalogTest)
#include "tst_drive_controller_catalog.moc"
