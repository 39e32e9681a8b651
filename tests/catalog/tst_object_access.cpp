/*
 * Checks which objects may be read or written, and which drive features a product supports, using
 * small made-up products. ObjectAccess finds objects, the product name and the extra write check
 * through callbacks into a Product, and DriveCapabilities builds on that access. Because the
 * callbacks look at the Product when they are called, a test can change its name or its objects
 * midway and see the answer change. Refusals are compared as full message text, so rewording an
 * error means updating these tables.
 */
#include "catalog/drive_capabilities.h"
#include "catalog/object_access.h"
#include "core/errors.h"
#include "support/test_text.h"

#include <QTest>

namespace {

// The digits are joined in order: "Integer16" gives 16, while "Visible String" has none and gives
// 32. The default name "Object" is what appears in the expected range errors.
DriveParameter object(int index, int sub, const char* type, const char* access,
                      const char* name = "Object") {
    // Width from the type's digits, as the catalog reader would find it.
    QString digits;
    for (const char* c = type; *c; ++c)
        if (*c >= '0' && *c <= '9')
            digits += QLatin1Char(*c);
    const int width = digits.isEmpty() ? 32 : digits.toInt();
    return DriveParameter(index, sub, width, QString::fromLatin1(name), {},
                          QString::fromLatin1(type), QString::fromLatin1(access), {}, {}, {});
}

// A product made of the given objects, with a product name the test can change
// and a write check that refuses mode 7, like the controller's mode check.
struct Product {
    // Read afresh by the second callback and by the write check, so assigning to it later changes
    // both the feature lists and the start of the error messages.
    QString kind = QStringLiteral("servo");
    QList<DriveParameter> objects;
    // The callbacks capture this, so a Product must stay where it was built: in a copy, access
    // would still call back into the original. The tests keep each one as a local variable.
    ObjectAccess access{[this](const QString& key) -> std::optional<DriveParameter> {
                            // Keys match regardless of case, so "60ff00" finds 60FF00. If a key
                            // was added twice, the first one wins.
                            for (const auto& o : objects)
                                if (o.key().compare(key, Qt::CaseInsensitive) == 0)
                                    return o;
                            return std::nullopt;
                        },
                        [this] { return kind; },
                        [this](const DriveParameter& o, qint64 value) {
                            // The comparison is exact because key() is in upper case whatever the
                            // caller typed. Refusing a value that lies within the limits lets the
                            // tests tell this check from the range check.
                            if (o.key() == QLatin1String("606000") && value == 7)
                                throw StateError(kind +
                                                 QStringLiteral(": unsupported operation mode ") +
                                                 QString::number(value));
                        }};
    // Built from access and therefore declared after it, since members are initialised in
    // declaration order.
    DriveCapabilities capabilities{access};

    // Keys are six hex digits, split four and two: "60FF00" becomes index 0x60FF and sub-index
    // 0x00. One call gives its keys a single type and access, so a mixed product needs several
    // calls. Calls append, so a test can add missing objects later.
    void add(std::initializer_list<const char*> keys, const char* type = "Unsigned32",
             const char* access = "RW") {
        for (const char* key : keys) {
            const QString k = QString::fromLatin1(key);
            objects.append(
                object(k.left(4).toInt(nullptr, 16), k.right(2).toInt(nullptr, 16), type, access));
        }
    }
};

} // namespace

class ObjectAccessTest : public QObject {
    Q_OBJECT

private slots:
    void requireExplainsEachRefusal_data();
    void requireExplainsEachRefusal();
    void writesAreCheckedAgainstLimitsThenTheWriteCheck_data();
    void writesAreCheckedAgainstLimitsThenTheWriteCheck();
    void canReadAndCanWriteNeverThrow();

    void featureObjectsDependOnTheProduct_data();
    void featureObjectsDependOnTheProduct();
    void autorunNeedsModeFourObjectOnlyInModeFour();
    void requireReportsTheFirstMissingObject();
    void brushlessJogNeedsNoConversionReads();
};

// The message is the expected error text, and an empty one means that require() must succeed.
void ObjectAccessTest::requireExplainsEachRefusal_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("message");

    // The key is asked for in lower case but reported in upper case, as no object was found whose
    // own key could be shown.
    QTest::newRow("missing, shown upper case")
        << "2fff00" << false << "Bad state: servo: unsupported object 2FFF00";
    QTest::newRow("not writable") << "604100" << true << "Bad state: servo: 604100 is not writable";
    QTest::newRow("not readable") << "2FE504" << false
                                  << "Bad state: servo: 2FE504 is not readable";
    // The object is readable, so it gets past the access check. Its width is also 32, so it is the
    // non-numeric type that stops it.
    QTest::newRow("string object")
        << "100800" << false
        << "Unsupported operation: 100800: only numeric 8/16/32-bit UART objects are supported";
    // This object is numeric, but 24 is not one of the 8, 16 and 32 bits that the message names.
    QTest::newRow("24-bit object")
        << "200001" << false
        << "Unsupported operation: 200001: only numeric 8/16/32-bit UART objects are supported";
    QTest::newRow("found in lower case") << "60ff00" << true << "";
}

// 2FFF00 is deliberately not added, for the missing row. The write flag selects which access right
// is tested, so 604100 with RO fails only because its row asks to write.
void ObjectAccessTest::requireExplainsEachRefusal() {
    QFETCH(QString, key);
    QFETCH(bool, write);
    Product p;
    p.add({"604100"}, "Unsigned16", "RO");
    p.add({"2FE504"}, "Unsigned8", "WO");
    p.add({"100800"}, "Visible String", "R");
    p.add({"200001"}, "Unsigned24", "R");
    p.add({"60FF00"}, "Integer32", "RW");
    QTEST(failureOf([&] { p.access.require(key, write); }), "message");
}

void ObjectAccessTest::writesAreCheckedAgainstLimitsThenTheWriteCheck_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("signed 16 top") << "607100" << qint64(32767) << "";
    // The limits are inclusive: 32767 = 2^15 - 1 passes in the row above, and 32768 is the first
    // value refused.
    QTest::newRow("signed 16 past top")
        << "607100" << qint64(32768)
        << "RangeError (Object): Invalid value: Not in inclusive range -32768..32767: 32768";
    QTest::newRow("signed 16 bottom") << "607100" << qint64(-32768) << "";
    QTest::newRow("unsigned below zero")
        << "608300" << qint64(-1)
        << "RangeError (Object): Invalid value: Not in inclusive range 0..4294967295: -1";
    // 7 lies within -128 to 127, so the range check lets it through and the refusal comes from the
    // product's write check.
    QTest::newRow("mode in range but refused")
        << "606000" << qint64(7) << "Bad state: servo: unsupported operation mode 7";
    QTest::newRow("mode out of range before the mode check")
        << "606000" << qint64(300)
        << "RangeError (Object): Invalid value: Not in inclusive range -128..127: 300";
    // This value is wrong twice: the object is read-only, and -5 is below the unsigned minimum of
    // 0. The access message shows that this check comes first.
    QTest::newRow("read-only refused before the limits")
        << "604100" << qint64(-5) << "Bad state: servo: 604100 is not writable";
}

void ObjectAccessTest::writesAreCheckedAgainstLimitsThenTheWriteCheck() {
    QFETCH(QString, key);
    QFETCH(qint64, value);
    Product p;
    p.add({"607100"}, "Integer16");
    p.add({"608300"}, "Unsigned32");
    p.add({"606000"}, "Integer8");
    p.add({"604100"}, "Unsigned16", "R");
    QTEST(failureOf([&] { p.access.requireWrite(key, value); }), "message");
}

// These queries give false where require() would throw. 604100 is RW but a string, so both answers
// are no; 604000 is write-only, so only writing is allowed; 123400 does not exist at all.
void ObjectAccessTest::canReadAndCanWriteNeverThrow() {
    Product p;
    p.add({"604100"}, "Visible String", "RW");
    p.add({"604000"}, "Unsigned16", "W");
    QVERIFY(!p.access.canRead("604100"));
    QVERIFY(!p.access.canWrite("604100"));
    QVERIFY(!p.access.canRead("604000"));
    QVERIFY(p.access.canWrite("604000"));
    QVERIFY(!p.access.canRead("123400"));
}

// The lists are compared element by element, so their order matters as well as their content. It
// also decides which missing object an error names.
void ObjectAccessTest::featureObjectsDependOnTheProduct_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DriveFeature>("feature");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("writes");

    const QStringList gear{"641003", "609401", "609402", "609701", "609702"};
    QTest::newRow("servo jog") << "servo" << DriveFeature::jog << gear
                               << QStringList{"606000", "604000", "608300", "608400", "60FF00"};
    // The wheel product writes the same objects as the servo for a jog but reads only 641003,
    // without the four 6094 and 6097 entries.
    QTest::newRow("wheel jog reads one factor")
        << "wheel" << DriveFeature::jog << QStringList{"641003"}
        << QStringList{"606000", "604000", "608300", "608400", "60FF00"};
    QTest::newRow("servo repeat reads the statusword last")
        << "servo" << DriveFeature::repeatPosition << (gear + QStringList{"604100"})
        << QStringList{"606000", "604000", "608300", "608400", "608100", "607A00"};
    // 231004 stands last and is needed only for mode 4, as the autorun test below shows. The lists
    // here are asked for without a mode, so they include it.
    QTest::newRow("servo autorun without gear")
        << "servo" << DriveFeature::autorun << QStringList{"641003"}
        << QStringList{"606000", "604000", "608300", "608400", "231001",
                       "231002", "231003", "608100", "60FF00", "231004"};
    QTest::newRow("wheel save eeprom")
        << "wheel" << DriveFeature::saveEeprom << QStringList{}
        << QStringList{"2FE501", "2FE502", "2FE503", "2FE504", "2FE505", "2FE506", "2FE507"};
    QTest::newRow("servo save eeprom")
        << "servo" << DriveFeature::saveEeprom << QStringList{} << QStringList{"101001"};
    // The seven wheel objects of saveEeprom are split between two features: saveControl takes six,
    // and 2FE504 belongs to saveMotor in the next row.
    QTest::newRow("wheel save control skips motor")
        << "wheel" << DriveFeature::saveControl << QStringList{}
        << QStringList{"2FE501", "2FE502", "2FE503", "2FE505", "2FE506", "2FE507"};
    QTest::newRow("wheel save motor")
        << "wheel" << DriveFeature::saveMotor << QStringList{} << QStringList{"2FE504"};
    QTest::newRow("brushless save motor")
        << "brushless" << DriveFeature::saveMotor << QStringList{} << QStringList{"2FF003"};
    QTest::newRow("homing") << "servo" << DriveFeature::homing << QStringList{}
                            << QStringList{"606000", "604000", "609800"};
    QTest::newRow("reboot") << "wheel" << DriveFeature::reboot << QStringList{}
                            << QStringList{"2FFF00"};
    QTest::newRow("reset fault") << "brushless" << DriveFeature::resetFault << QStringList{}
                                 << QStringList{"604000"};
    QTest::newRow("initialize control")
        << "wheel" << DriveFeature::initializeControl << QStringList{} << QStringList{"2FF001"};
}

// No objects are added, so the lists must depend on the product name alone. Whether the objects
// exist matters only to supports() and require().
void ObjectAccessTest::featureObjectsDependOnTheProduct() {
    QFETCH(QString, kind);
    QFETCH(DriveFeature, feature);
    Product p;
    p.kind = kind;
    QTEST(p.capabilities.reads(feature), "reads");
    QTEST(p.capabilities.writes(feature), "writes");
}

// Without 231004, mode 3 works, but the call with no mode fails because it asks for the full list.
// anyAutorun() is satisfied by one usable mode.
void ObjectAccessTest::autorunNeedsModeFourObjectOnlyInModeFour() {
    Product p;
    p.add({"641003"}, "Unsigned32", "R");
    p.add(
        {"606000", "604000", "608300", "608400", "231001", "231002", "231003", "608100", "60FF00"});
    QVERIFY(p.capabilities.supports(DriveFeature::autorun, 3));
    QVERIFY(!p.capabilities.supports(DriveFeature::autorun));
    QVERIFY(p.capabilities.anyAutorun());
    p.add({"231004"});
    QVERIFY(p.capabilities.supports(DriveFeature::autorun, 4));
    // 231001 is needed in every mode, unlike 231004, so removing it leaves no autorun at all.
    p.objects.removeIf([](const DriveParameter& o) { return o.key() == "231001"; });
    QVERIFY(!p.capabilities.anyAutorun());
}

// The reads are complete, and so are the first three writes. Both 608400 and 60FF00 are missing,
// and the error names the one that comes first in the write list.
void ObjectAccessTest::requireReportsTheFirstMissingObject() {
    Product p;
    p.add({"641003", "609401", "609402", "609701", "609702", "606000", "604000", "608300"});
    QCOMPARE(failureOf([&] { p.capabilities.require(DriveFeature::jog); }),
             QStringLiteral("Bad state: servo: unsupported object 608400"));
    QVERIFY(!p.capabilities.supports(DriveFeature::jog));
    p.add({"608400", "60FF00"});
    QCOMPARE(failureOf([&] { p.capabilities.require(DriveFeature::jog); }), QString());
    QVERIFY(p.capabilities.supports(DriveFeature::jog));
}

void ObjectAccessTest::brushlessJogNeedsNoConversionReads() {
    Product p;
    p.kind = QStringLiteral("brushless");
    // Write-only objects are enough because the brushless jog reads nothing. A hidden read would
    // make supports() return false here.
    p.add({"606000", "604000", "608300", "608400", "60FF00"}, "Unsigned32", "W");
    QVERIFY(p.capabilities.reads(DriveFeature::jog).isEmpty());
    QVERIFY(p.capabilities.supports(DriveFeature::jog));
    p.kind = QStringLiteral("servo"); // the same objects, but servo converts units
    QVERIFY(!p.capabilities.supports(DriveFeature::jog));
}

QTEST_GUILESS_MAIN(ObjectAccessTest)
#include "tst_object_access.moc"
