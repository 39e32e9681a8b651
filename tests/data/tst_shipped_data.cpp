// Checks that the data files shipped under assets/ fit the program that reads
// them: products select, features and modes are backed by objects, groups and
// unit formulas refer to objects that exist, the I/O, alarm and homing tables
// are complete in both languages, and start-up loads it all.

#include "core/errors.h"
#include "drive/drive_controller.h"
#include "workbench/transfer_session.h"
#include "workbench/workbench_state.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// The folder is compiled in by the build, so the tests find the assets whatever the working
// directory is.
const QString kSource = QStringLiteral(MOLVANE_SOURCE_DIR);

// `qFatal` ends the program, so a caller never goes on with the empty bytes of a file that did not
// open.
QByteArray readShipped(const QString& relative) {
    QFile file(QDir(kSource).filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

// Eight hex digits in brackets; group 1 holds them. The users below take the first six as the
// object key, so [64100310] refers to 641003.
const QRegularExpression kReference(QStringLiteral("\\[([0-9A-Fa-f]{8})\\]"));
// Group 1 is the label in the brackets and group 2 the expression after them. A label with nothing
// behind it does not match, so it counts as no formula line.
const QRegularExpression kFormulaLine(QStringLiteral("^\\[([^\\]]+)\\](.+)$"));

// A small evaluator of the unit formula syntax, kept here so that the shipped
// formulas are checked independently of the program's own converter: numbers,
// N, [key + width] references, + - * /, unary signs, parentheses and sqrt.
class FormulaCheck {
public:
    // The map is held by reference and must outlive the checker; the callers pass
    // `kConversionValues`, which lives as long as the program. `n` is the number that N stands
    // for.
    FormulaCheck(QString text, const QMap<QString, double>& values, double n)
        : m_text(std::move(text)), m_values(values), m_n(n) {}

    // Parses and computes in one pass: `expression` calls `term`, `term` calls `factor`, and
    // `factor` calls `expression` again for parentheses. Text left over means a syntax error: "2
    // 3" stops after the 2 and gives no result. Position and error flag are not reset, so an
    // object is good for one call.
    std::optional<double> evaluate() {
        const double result = expression();
        skipSpace();
        // The finite check also refuses the square root of a negative number, which is NaN, and an
        // overflow to infinity.
        if (!m_ok || m_at != m_text.size() || !std::isfinite(result))
            return std::nullopt;
        return result;
    }

private:
    void skipSpace() {
        while (m_at < m_text.size() && m_text.at(m_at).isSpace())
            ++m_at;
    }
    // Moves past the character only when it matches, so callers can try one operator after another
    // from the same position.
    bool take(QChar c) {
        skipSpace();
        if (m_at < m_text.size() && m_text.at(m_at) == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Works from left to right, so 10 - 3 - 2 gives 5. Each operand is a whole `term`, which makes
    // * and / bind tighter: 1 + 2 * 3 gives 7.
    double expression() {
        double value = term();
        for (;;) {
            if (take(u'+'))
                value += term();
            else if (take(u'-'))
                value -= term();
            else
                return value;
        }
    }
    // Left to right as well: 12 / 3 * 2 gives 8, not 2.
    double term() {
        double value = factor();
        for (;;) {
            if (take(u'*')) {
                value *= factor();
            } else if (take(u'/')) {
                // Zero is caught before dividing. A divisor that could not be parsed also arrives
                // as 0, with the error already noted. Parsing goes on in both cases, and
                // `evaluate` discards the number at the end.
                const double divisor = factor();
                if (divisor == 0)
                    m_ok = false;
                else
                    value /= divisor;
            } else {
                return value;
            }
        }
    }
    // The smallest unit of a formula. A sign calls `factor` again, so it covers only the next
    // operand and may be repeated: --5 gives 5. The tests for sqrt, parenthesis, N and reference
    // come first, and whatever is left has to be a number.
    double factor() {
        if (take(u'+'))
            return factor();
        if (take(u'-'))
            return -factor();
        skipSpace();
        if (m_text.mid(m_at, 4) == QLatin1String("sqrt")) {
            m_at += 4;
            if (!take(u'('))
                return fail();
            const double inner = expression();
            if (!take(u')'))
                return fail();
            return std::sqrt(inner);
        }
        if (take(u'(')) {
            const double inner = expression();
            return take(u')') ? inner : fail();
        }
        if (take(u'N'))
            return m_n;
        if (m_at < m_text.size() && m_text.at(m_at) == u'[') {
            // Anchored at the current position. Without that the search could find a later
            // reference and jump over the text in between.
            const auto match = kReference.match(m_text, m_at, QRegularExpression::NormalMatch,
                                                QRegularExpression::AnchorAtOffsetMatchOption);
            if (!match.hasMatch())
                return fail();
            m_at = match.capturedEnd();
            // Upper case because the keys of the value map are written that way; the last two of
            // the eight digits play no part in the lookup.
            const QString key = match.captured(1).left(6).toUpper();
            // A reference without a value is an error rather than 0, so a mistyped key in a
            // formula cannot slip through.
            if (!m_values.contains(key))
                return fail();
            return m_values.value(key);
        }
        const qsizetype start = m_at;
        while (m_at < m_text.size() && (m_text.at(m_at).isDigit() || m_text.at(m_at) == u'.'))
            ++m_at;
        bool ok = false;
        const double number = m_text.mid(start, m_at - start).toDouble(&ok);
        return ok ? number : fail();
    }
    // Only notes the error and returns a dummy 0; the parse unwinds normally. Nothing sets the
    // flag back to true, so one error anywhere spoils the whole result.
    double fail() {
        m_ok = false;
        return 0;
    }

    QString m_text;
    const QMap<QString, double>& m_values;
    double m_n;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// Formula lines of one object: label to expression.
QMap<QString, QString> formulaLines(const DriveParameter& object) {
    QMap<QString, QString> lines;
    // One formula per line, each trimmed first. Lines that do not have the bracketed form are
    // skipped, and when a label occurs twice the later line replaces the earlier one.
    for (const QString& raw : object.unitFormula().split(u'\n')) {
        const auto match = kFormulaLine.match(raw.trimmed());
        if (match.hasMatch())
            lines.insert(match.captured(1).trimmed(), match.captured(2));
    }
    return lines;
}

// Conversion objects as a drive might report them; the factors are not 1 so
// that a numerator and divisor used the wrong way round show up.
const QMap<QString, double> kConversionValues = {
    {QStringLiteral("641003"), 10000}, {QStringLiteral("609401"), 3},
    {QStringLiteral("609402"), 7},     {QStringLiteral("609701"), 5},
    {QStringLiteral("609702"), 11},    {QStringLiteral("651003"), 100},
};

// The product names that the per-product tables loop over. They must equal the keys under
// "products" in the catalog; a product missing here gets no rows from those loops.
const QStringList kProducts = {QStringLiteral("servo"), QStringLiteral("brushless"),
                               QStringLiteral("wheel")};

} // namespace

// Holds the shipped JSON, read once by `initTestCase`, and checks it slot by slot. Some slots look
// at the raw JSON; others ask a `DriveController` that has loaded the same catalog, so the data is
// seen as the program sees it. Each row builds its own controller, and the members are only read
// after the start, so rows do not affect each other. A slot ending in `_data` fills the table for
// the slot of the same name.
class ShippedData : public QObject {
    Q_OBJECT

private:
    // Kept as text because `loadCatalog` takes text; `m_products` is parsed from the same string,
    // so both views come from one read.
    QString m_catalogText;
    QJsonObject m_products;
    QJsonObject m_homing;

    // A controller with the shipped catalog and the product selected.
    std::unique_ptr<DriveController> controllerFor(const QString& product) const {
        // The catalog has to be loaded first, since the product is then picked from it. The caller
        // owns the controller, and an exception from either step passes through.
        auto controller = std::make_unique<DriveController>();
        controller->loadCatalog(m_catalogText);
        controller->selectProduct(product);
        return controller;
    }

private slots:
    void initTestCase() {
        m_catalogText = QString::fromUtf8(readShipped(QStringLiteral("assets/data/catalog.json")));
        m_products =
            QJsonDocument::fromJson(m_catalogText.toUtf8()).object().value(u"products").toObject();
        m_homing = QJsonDocument::fromJson(readShipped(QStringLiteral("assets/data/homing.json")))
                       .object();
        // Broken JSON does not throw: `fromJson` returns a null document, whose object is empty,
        // and that is caught here. A failure in `initTestCase` also keeps the other tests from
        // running on empty data.
        QVERIFY(!m_products.isEmpty());
        QVERIFY(!m_homing.isEmpty());
    }

    void everyProductSelectsWithUniqueBilingualObjects_data() {
        QTest::addColumn<QString>("product");
        for (const QString& product : kProducts)
            QTest::newRow(qPrintable(product)) << product;
    }
    void everyProductSelectsWithUniqueBilingualObjects() {
        QFETCH(QString, product);
        // Declared outside the `try` so that it can be used after it. An error while loading
        // becomes a test failure with the program's own error text.
        std::unique_ptr<DriveController> controller;
        try {
            controller = controllerFor(product);
        } catch (const std::exception& error) {
            QFAIL(qPrintable(errorText(error)));
        }
        const auto& objects = controller->objects();
        // Compares what the controller holds with the raw JSON, so an entry dropped on loading
        // shows as a difference in count.
        QCOMPARE(objects.size(), m_products.value(product)[u"objects"].toArray().size());
        QSet<QString> keys;
        for (const DriveParameter& object : objects) {
            // A second object with the same key would never be found: lookups take the first.
            QVERIFY2(!keys.contains(object.key()), qPrintable(object.key()));
            keys.insert(object.key());
            QVERIFY2(!object.name().isEmpty() && !object.nameKo().isEmpty(),
                     qPrintable(object.key()));
            QVERIFY2(!object.comment().isEmpty() && !object.commentKo().isEmpty(),
                     qPrintable(object.key()));
            // An object that can be neither read nor written would be of no use to any screen.
            QVERIFY2(object.readable() || object.writable(), qPrintable(object.key()));
        }
    }

    void servoHoldsTheObjectsTheScreensName() {
        const auto controller = controllerFor(QStringLiteral("servo"));
        QVERIFY(controller->objects().size() >= 120);
        // Keys are six hex digits, index and sub-index: 609901 is sub-index 1 of 6099. These must
        // accept a write; the list after them must allow a read.
        const QStringList writable = {"609800", "609901", "609902", "609903", "609904", "609905",
                                      "609A00", "607C00", "101001", "231001", "231002", "231003",
                                      "231004", "2FF001", "2FF003", "2FFF00", "604000", "606000"};
        for (const QString& key : writable)
            QVERIFY2(controller->access().canWrite(key), qPrintable(key));
        const QStringList readable = {"641003", "651003", "608F01", "608F02", "609401",
                                      "609402", "609701", "609702", "604100", "606100",
                                      "606300", "606C00", "607800", "603F00"};
        for (const QString& key : readable)
            QVERIFY2(controller->access().canRead(key), qPrintable(key));
        // At least one object of each type is wanted. Any type name containing "String" counts as
        // text, while "Domain" has to be the whole name; case is ignored in both.
        bool text = false;
        bool domain = false;
        for (const DriveParameter& object : controller->objects()) {
            text |= object.type().contains(u"String", Qt::CaseInsensitive);
            domain |= object.type().compare(u"Domain", Qt::CaseInsensitive) == 0;
        }
        QVERIFY(text);
        QVERIFY(domain);
    }

    void featuresFollowTheKindOfDrive_data() {
        QTest::addColumn<QString>("product");
        // The enum travels as an `int`, which Qt Test can store and print without registration;
        // the test casts it back.
        QTest::addColumn<int>("feature");
        QTest::addColumn<int>("autoMode");
        QTest::addColumn<bool>("supported");
        const QList<std::pair<DriveFeature, const char*>> features = {
            {DriveFeature::jog, "jog"},
            {DriveFeature::position, "position"},
            {DriveFeature::repeatPosition, "repeatPosition"},
            {DriveFeature::homing, "homing"},
            {DriveFeature::saveControl, "saveControl"},
            {DriveFeature::saveMotor, "saveMotor"},
            {DriveFeature::initializeControl, "initializeControl"},
            {DriveFeature::saveEeprom, "saveEeprom"},
            {DriveFeature::reboot, "reboot"},
            {DriveFeature::resetFault, "resetFault"},
        };
        // What each kind of drive is meant to lack.
        const QMap<QString, QStringList> missing = {
            {QStringLiteral("servo"), {}},
            {QStringLiteral("brushless"), {"position", "repeatPosition", "homing"}},
            {QStringLiteral("wheel"), {"homing", "initializeControl"}},
        };
        // Three products times ten features give 30 rows. The expected answer is true unless the
        // name is listed in `missing`: "brushless homing" expects false, "wheel position" true.
        // The automatic mode is fixed at 4 in these rows and varies only in the autorun rows
        // below.
        for (const QString& product : kProducts) {
            for (const auto& [feature, name] : features)
                QTest::addRow("%s %s", qPrintable(product), name)
                    << product << int(feature) << 4
                    << !missing[product].contains(QLatin1String(name));
        }
        // Automatic runs: the servo has all four, the wheel only the speed
        // cycles (no halt time for the point-to-point cycle), the brushless none.
        for (int mode = 1; mode <= 4; ++mode) {
            const int autorun = int(DriveFeature::autorun);
            QTest::addRow("servo autorun %d", mode)
                << QStringLiteral("servo") << autorun << mode << true;
            QTest::addRow("brushless autorun %d", mode)
                << QStringLiteral("brushless") << autorun << mode << false;
            // Modes 1 to 3 expect true and mode 4 false.
            QTest::addRow("wheel autorun %d", mode)
                << QStringLiteral("wheel") << autorun << mode << (mode < 4);
        }
    }
    void featuresFollowTheKindOfDrive() {
        QFETCH(QString, product);
        QFETCH(int, feature);
        QFETCH(int, autoMode);
        QFETCH(bool, supported);
        const auto controller = controllerFor(product);
        // Checked in both directions: a feature offered without being meant to be is as much a
        // failure as one that is lacking.
        QCOMPARE(controller->capabilities().supports(DriveFeature(feature), autoMode), supported);
    }

    void everyListedOperationModeIsBackedByObjects_data() {
        QTest::addColumn<QString>("product");
        for (const QString& product : kProducts)
            QTest::newRow(qPrintable(product)) << product;
    }
    void everyListedOperationModeIsBackedByObjects() {
        QFETCH(QString, product);
        const auto controller = controllerFor(product);
        // The member names of this object are the mode numbers as text, and the values are their
        // labels. `keys()` returns them sorted, so the comparison with the Korean list does not
        // depend on the order in the file.
        const QJsonObject modes = controller->productSpec()[u"operationModes"][u"en"].toObject();
        QVERIFY(!modes.isEmpty());
        QCOMPARE(controller->productSpec()[u"operationModes"][u"ko"].toObject().keys(),
                 modes.keys());
        // A mode that is listed but not supported by the product's objects would be a choice that
        // leads nowhere.
        for (const QString& mode : modes.keys())
            QVERIFY2(controller->supportsMode(mode.toInt()), qPrintable(mode));
    }

    void groupsAreNumberedAndListExistingObjects_data() {
        QTest::addColumn<QString>("product");
        for (const QString& product : kProducts)
            QTest::newRow(qPrintable(product)) << product;
    }
    void groupsAreNumberedAndListExistingObjects() {
        QFETCH(QString, product);
        const auto controller = controllerFor(product);
        const QJsonArray groups = controller->productSpec()[u"groups"].toArray();
        QVERIFY(groups.size() >= 6);
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const QJsonObject group = groups.at(i).toObject();
            // Numbers start at 1 and follow the array order without gaps. Going through a variant
            // accepts both the JSON number 1 and the text "1".
            QCOMPARE(group[u"number"].toVariant().toString(), QString::number(i + 1));
            QVERIFY(!group[u"name"].toString().isEmpty() && !group[u"nameKo"].toString().isEmpty());
            const QJsonArray keys = group[u"objects"].toArray();
            QVERIFY(!keys.isEmpty());
            // Looked up through the controller, so the key must belong to this product and not
            // merely to some product in the catalog. The message names the group and the key.
            for (const QJsonValue& key : keys)
                QVERIFY2(controller->parameter(key.toString()).has_value(),
                         qPrintable(group[u"name"].toString() + u' ' + key.toString()));
        }
    }

    void formulasReferToReadableObjectsAndRoundTrip_data() {
        QTest::addColumn<QString>("product");
        for (const QString& product : kProducts)
            QTest::newRow(qPrintable(product)) << product;
    }
    void formulasReferToReadableObjectsAndRoundTrip() {
        QFETCH(QString, product);
        const auto controller = controllerFor(product);
        // Counted so that the test cannot pass by finding no formula at all; it is checked after
        // the loop.
        int withFormula = 0;
        for (const DriveParameter& object : controller->objects()) {
            if (object.unitFormula().isEmpty())
                continue;
            ++withFormula;
            const QString where = object.key();
            // Every referred object must exist and be readable over the link,
            // or the conversion can never be made.
            for (const auto& match : kReference.globalMatch(object.unitFormula())) {
                const QString key = match.captured(1).left(6).toUpper();
                QVERIFY2(controller->access().canRead(key),
                         qPrintable(where + QStringLiteral(" refers to ") + key));
            }
            // Every unit converts both ways, and writing then reading gives the amount back.
            const QMap<QString, QString> lines = formulaLines(object);
            // A formula text without a single usable line would otherwise skip the loop below and
            // pass.
            QVERIFY2(!lines.isEmpty(), qPrintable(where));
            for (auto line = lines.cbegin(); line != lines.cend(); ++line) {
                // A label has one of three forms: "DEC rpm" turns the raw value into the unit,
                // "rpm DEC" turns the unit into the raw value, and plain "rpm" serves both ways.
                // Removing the four characters of "DEC " or " DEC" leaves the unit.
                QString unit = line.key();
                if (unit.startsWith(u"DEC "))
                    unit = unit.mid(4);
                else if (unit.endsWith(u" DEC"))
                    unit.chop(4);
                // The directed line is preferred and the plain one is the fallback. A unit that
                // has only one directed line and no plain one leaves one side empty and fails the
                // check below.
                const QString read = lines.value(QStringLiteral("DEC ") + unit, lines.value(unit));
                const QString write = lines.value(unit + QStringLiteral(" DEC"), lines.value(unit));
                QVERIFY2(!read.isEmpty() && !write.isEmpty(), qPrintable(where + u' ' + unit));
                // Converts 12.5 units to a raw value and feeds that, unrounded, to the opposite
                // formula. With N * 10 and N / 10 this goes 12.5, 125, 12.5. A plain line used
                // both ways passes only if applying it twice gives the amount back, as N alone
                // does.
                const auto raw = FormulaCheck(write, kConversionValues, 12.5).evaluate();
                QVERIFY2(raw.has_value(), qPrintable(where + u' ' + write));
                const auto back = FormulaCheck(read, kConversionValues, *raw).evaluate();
                QVERIFY2(back.has_value(), qPrintable(where + u' ' + read));
                // The small tolerance absorbs floating-point rounding; a swapped factor such as 3
                // for 7 is far outside it.
                QVERIFY2(std::abs(*back - 12.5) < 1e-9, qPrintable(where + u' ' + unit));
            }
        }
        QVERIFY(withFormula > 0);
    }

    // The screens convert with the catalog's formulas while motion sequences
    // scale with fixed factors; both must give the drive the same raw value.
    void formulasAgreeWithTheMotionScaling_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("raw");
        // With 10000 for the encoder, `velocity` is 1024 * 10000 / 1875, about 5461.33, and
        // `acceleration` is 131072 * 10000 / 4000000 = 327.68. `encoder` is a double, so the
        // divisions keep their fractions.
        const double encoder = kConversionValues["641003"];
        const double velocity = 1024 * encoder / 1875;
        const double acceleration = 131072 * encoder / 4000000;
        // The servo's speeds carry the ratio 609402 / 609401 = 7 / 3, so 1 rpm is about 12743.11
        // raw. The other way round it would be about 2340.57, which the tolerance cannot hide.
        QTest::newRow("servo target velocity") << "servo"
                                               << "60FF00"
                                               << "rpm" << velocity * 7 / 3;
        QTest::newRow("servo profile velocity") << "servo"
                                                << "608100"
                                                << "rpm" << velocity * 7 / 3;
        QTest::newRow("servo switch search speed") << "servo"
                                                   << "609901"
                                                   << "rpm" << velocity * 7 / 3;
        QTest::newRow("servo zero search speed") << "servo"
                                                 << "609902"
                                                 << "rpm" << velocity * 7 / 3;
        // Accelerations use the other pair, 609702 / 609701 = 11 / 5: 327.68 * 11 / 5 = 720.896.
        // Different primes in each pair make a mix-up between them visible.
        QTest::newRow("servo acceleration") << "servo"
                                            << "608300"
                                            << "rps/s" << acceleration * 11 / 5;
        QTest::newRow("servo homing acceleration") << "servo"
                                                   << "609A00"
                                                   << "rps/s" << acceleration * 11 / 5;
        QTest::newRow("servo homing current") << "servo"
                                              << "609904"
                                              << "Ap" << 100.0;
        // A position takes no ratio: one revolution is just the 10000 of the encoder value.
        QTest::newRow("servo target position") << "servo"
                                               << "607A00"
                                               << "rev" << encoder;
        // The wheel's formulas are expected without the servo's ratio, so 1 rpm stays at about
        // 5461.33.
        QTest::newRow("wheel target velocity") << "wheel"
                                               << "60FF00"
                                               << "rpm" << velocity;
        QTest::newRow("wheel deceleration") << "wheel"
                                            << "608400"
                                            << "rps/s" << acceleration;
        // The brushless drive has a plain factor of 10 here, independent of the encoder value.
        QTest::newRow("brushless target velocity") << "brushless"
                                                   << "60FF00"
                                                   << "rpm" << 10.0;
        QTest::newRow("brushless acceleration") << "brushless"
                                                << "608300"
                                                << "rps/s" << 10.0;
        QTest::newRow("brushless current") << "brushless"
                                           << "607800"
                                           << "Ap" << 100.0;
    }
    void formulasAgreeWithTheMotionScaling() {
        QFETCH(QString, product);
        QFETCH(QString, key);
        QFETCH(QString, unit);
        QFETCH(double, raw);
        const auto controller = controllerFor(product);
        const auto object = controller->parameter(key);
        QVERIFY(object.has_value());
        const QMap<QString, QString> lines = formulaLines(*object);
        // Same fallback as in the round trip, but only the direction from unit to raw value, which
        // is the one the motion code has to match.
        const QString write = lines.value(unit + QStringLiteral(" DEC"), lines.value(unit));
        QVERIFY2(!write.isEmpty(), qPrintable(unit));
        // With N = 1 the result is the raw value of one unit and can be compared with the table
        // directly.
        const auto value = FormulaCheck(write, kConversionValues, 1).evaluate();
        QVERIFY(value.has_value());
        // The tolerance is relative, because the expected values reach from 10 to over 12000. It
        // therefore needs a positive `raw`; with 0 no value could pass.
        QVERIFY2(std::abs(*value - raw) < 1e-6 * raw, qPrintable(QString::number(*value, 'g', 12)));
    }

    void ioObjectsCoverTheChannelsOfEachProduct_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("channels");
        // Says whether the product must have the "Simulate" object; for the brushless rows it must
        // be absent.
        QTest::addColumn<bool>("simulation");
        QTest::newRow("servo inputs") << "servo"
                                      << "Din" << 8 << true;
        QTest::newRow("servo outputs") << "servo"
                                       << "Dout" << 8 << true;
        QTest::newRow("brushless inputs") << "brushless"
                                          << "Din" << 6 << false;
        QTest::newRow("brushless outputs") << "brushless"
                                           << "Dout" << 4 << false;
        QTest::newRow("wheel inputs") << "wheel"
                                      << "Din" << 8 << true;
        QTest::newRow("wheel outputs") << "wheel"
                                       << "Dout" << 4 << true;
    }
    void ioObjectsCoverTheChannelsOfEachProduct() {
        QFETCH(QString, product);
        QFETCH(QString, prefix);
        QFETCH(int, channels);
        QFETCH(bool, simulation);
        const auto controller = controllerFor(product);
        // The workbench finds these objects by name, first match, ignoring case.
        auto byName = [&](const QString& name) -> std::optional<DriveParameter> {
            // Returns a copy of the first match, or nothing. The search has to behave like the
            // program's own, or a duplicate name could hide a wrong object.
            for (const DriveParameter& object : controller->objects()) {
                if (object.name().compare(name, Qt::CaseInsensitive) == 0)
                    return object;
            }
            return std::nullopt;
        };
        auto& access = controller->access();
        // Runs to 8 whatever the product has, so surplus channels are found too: for the brushless
        // inputs Din1_Function to Din6_Function must exist, and numbers 7 and 8 must not.
        for (int n = 1; n <= 8; ++n) {
            const auto function = byName(prefix + QString::number(n) + QStringLiteral("_Function"));
            QCOMPARE(function.has_value(), n <= channels);
            if (function)
                QVERIFY(access.canWrite(function->key()));
        }
        // "Polarity" is wanted for every row, "Simulate" only where the table says so. The
        // comparison fails both when a wanted object is missing and when an unwanted one is there.
        for (const QString& role : {QStringLiteral("Polarity"), QStringLiteral("Simulate")}) {
            const auto object = byName(prefix + u'_' + role);
            const bool wanted = role == u"Polarity" || simulation;
            QCOMPARE(object.has_value(), wanted);
            if (object) // changed bit by bit: read, then written back
                QVERIFY(access.canRead(object->key()) && access.canWrite(object->key()));
        }
        // These two have to exist and be readable for each product; nothing is asked about writing
        // them.
        for (const QString& role : {QStringLiteral("Internal"), QStringLiteral("Real")}) {
            const auto object = byName(prefix + u'_' + role);
            QVERIFY2(object && access.canRead(object->key()), qPrintable(role));
        }
    }

    void ioFunctionListsMatchInBothLanguages_data() {
        QTest::addColumn<QString>("product");
        for (const QString& product : kProducts)
            QTest::newRow(qPrintable(product)) << product;
    }
    void ioFunctionListsMatchInBothLanguages() {
        QFETCH(QString, product);
        const QJsonObject io = m_products.value(product)[u"io"].toObject();
        using Least = std::pair<QString, int>;
        // The number beside each direction is the least count of distinct codes: 8 for inputs, 6
        // for outputs. The direction also forms the member names, "inEn" and "inKo" for example.
        for (const auto& [direction, least] :
             {Least{QStringLiteral("in"), 8}, Least{QStringLiteral("out"), 6}}) {
            const QJsonObject english = io[direction + QStringLiteral("En")].toObject();
            const QJsonObject korean = io[direction + QStringLiteral("Ko")].toObject();
            QCOMPARE(korean.keys(), english.keys());
            QSet<int> codes;
            for (const QString& entry : english.keys()) {
                // This member is not an entry with a code, so it is left out of the parsing and
                // the count.
                if (entry == u"num")
                    continue;
                const QString en = english[entry].toString();
                const QString ko = korean[entry].toString();
                bool ok = false;
                // The code is the hex number after the last comma, so a name may contain commas
                // itself: "A, b,1F" gives 31.
                const int code = en.section(u',', -1).toInt(&ok, 16);
                QVERIFY2(ok, qPrintable(en));
                // The same member must carry the same code in both languages, or a choice would
                // mean something else after a language change.
                QCOMPARE(ko.section(u',', -1).toInt(nullptr, 16), code);
                // Codes must be unique within a direction, since a code read from the drive has to
                // lead back to one entry.
                QVERIFY2(!codes.contains(code), qPrintable(en));
                codes.insert(code);
            }
            QVERIFY2(codes.size() >= least, qPrintable(direction));
        }
    }

    void alarmListsAreCompleteInBothLanguages_data() {
        QTest::addColumn<QString>("product");
        for (const QString& product : kProducts)
            QTest::newRow(qPrintable(product)) << product;
    }
    void alarmListsAreCompleteInBothLanguages() {
        QFETCH(QString, product);
        const QJsonArray errors = m_products.value(product)[u"errors"].toArray();
        QVERIFY(errors.size() >= 31); // heading row and at least 30 alarms
        // Exactly four upper-case digits after a lower-case 0x, so 0x7500 fits while 0x75 and
        // 0X7500 do not. One fixed spelling also keeps the uniqueness check below from missing a
        // code written two ways.
        const QRegularExpression code(QStringLiteral("^0x[0-9A-F]{4}$"));
        QSet<QString> codes;
        for (qsizetype i = 0; i < errors.size(); ++i) {
            const QJsonArray row = errors.at(i).toArray();
            // Ten cells: the running number, the code, then four pairs of columns, 2 and 3 up to 8
            // and 9, with one text in each language.
            QCOMPARE(row.size(), 10);
            for (const QJsonValue& cell : row)
                QVERIFY2(!cell.toVariant().toString().isEmpty(), qPrintable(QString::number(i)));
            // The heading row must have ten filled cells like the others but has no number or code
            // to check.
            if (i == 0)
                continue;
            // With the heading at 0, the alarm in row i carries the number i, so the rows must be
            // in order and without gaps.
            QCOMPARE(row.at(0).toVariant().toString(), QString::number(i));
            const QString alarm = row.at(1).toString();
            QVERIFY2(code.match(alarm).hasMatch(), qPrintable(alarm));
            QVERIFY2(!codes.contains(alarm), qPrintable(alarm));
            codes.insert(alarm);
            // Korean and English columns are distinct texts, not copies.
            for (int column = 2; column < 10; column += 2)
                QVERIFY2(row.at(column) != row.at(column + 1), qPrintable(alarm));
        }
    }

    void homingTableMatchesInBothLanguages() {
        const QJsonObject languages = m_homing[u"languages"].toObject();
        const QJsonObject en = languages[u"en"].toObject();
        const QJsonObject ko = languages[u"ko"].toObject();
        const QJsonArray enStates = en[u"states"].toArray();
        const QJsonArray koStates = ko[u"states"].toArray();
        // Signal options are shared by the whole table, while the turn, direction and stop options
        // belong to each state. That is why this count is taken once, outside the loop.
        const int signalCount = int(en[u"signalOptions"].toArray().size());
        QCOMPARE(ko[u"signalOptions"].toArray().size(), signalCount);
        QVERIFY(enStates.size() >= 30);
        QCOMPARE(koStates.size(), enStates.size());

        // Both sets grow over the loop, so each state is compared with all those before it.
        QSet<int> methods;
        QSet<QString> choices;
        for (qsizetype i = 0; i < enStates.size(); ++i) {
            const QJsonObject a = enStates.at(i).toObject();
            const QJsonObject b = koStates.at(i).toObject();
            const QString where =
                QStringLiteral("state %1 method %2").arg(i).arg(a[u"method"].toInt());
            // The selection is an index into both lists: they must describe the same method.
            for (const char* field : {"signal", "turn", "direction", "stop", "limit",
                                      "limitEnabled", "method", "image"})
                QVERIFY2(a[QLatin1String(field)] == b[QLatin1String(field)],
                         qPrintable(where + u' ' + field));
            // The default of -1 makes a missing or non-numeric signal fail; the usual default of 0
            // would pass for the first option.
            QVERIFY2(a[u"signal"].toInt(-1) >= 0 && a[u"signal"].toInt() < signalCount,
                     qPrintable(where));
            using Choice = std::pair<const char*, const char*>;
            for (const auto& [field, list] :
                 {Choice{"turn", "turnOptions"}, Choice{"direction", "directionOptions"},
                  Choice{"stop", "stopOptions"}}) {
                // A negative position stands for no choice. With two options -1, 0 and 1 pass and
                // 2 does not; with an empty list only a negative position passes. The list is
                // checked in both languages, though the position is read from the English state,
                // because the fields were compared above.
                const int position = a[QLatin1String(field)].toInt();
                for (const QJsonObject& state : {a, b}) {
                    const qsizetype size = state[QLatin1String(list)].toArray().size();
                    QVERIFY2(position < size, qPrintable(where + u' ' + field));
                    QVERIFY2(size > 0 || position < 0, qPrintable(where + u' ' + field));
                }
                QCOMPARE(b[QLatin1String(list)].toArray().size(),
                         a[QLatin1String(list)].toArray().size());
            }
            QVERIFY(!a[u"description"].toString().isEmpty() &&
                    !b[u"description"].toString().isEmpty());
            // Equal texts would mean that one language was copied and never translated.
            QVERIFY2(a[u"description"] != b[u"description"], qPrintable(where));

            const int method = a[u"method"].toInt();
            // The number must fit a signed byte, and each method may occur only once.
            QVERIFY2(!methods.contains(method) && method >= -128 && method <= 127,
                     qPrintable(where));
            methods.insert(method);
            // Two methods with the same five choices could never both be selected.
            const QString choice = QStringLiteral("%1/%2/%3/%4/%5")
                                       .arg(a[u"signal"].toInt())
                                       .arg(a[u"turn"].toInt())
                                       .arg(a[u"direction"].toInt())
                                       .arg(a[u"limit"].toBool())
                                       .arg(a[u"stop"].toInt());
            // The five choices are joined into one string, "0/1/0/1/2" for example, with the limit
            // flag written as 1 or 0. The string serves as the key for finding a second state with
            // the same selection.
            QVERIFY2(!choices.contains(choice), qPrintable(where));
            choices.insert(choice);

            // Only the English path is used, as the Korean one was found equal above. It is
            // relative to the source folder, and loading it also proves that the picture can be
            // decoded, not just that the file exists.
            const QString image = a[u"image"].toString();
            QVERIFY2(image.startsWith(u"assets/"), qPrintable(image));
            QVERIFY2(!QImage(QDir(kSource).filePath(image)).isNull(), qPrintable(image));
        }
    }

    void picturesTheScreensNameLoad_data() {
        // The path serves as the row name too, so a failure says at once which picture is
        // concerned.
        QTest::addColumn<QString>("path");
        for (const char* name :
             {"assets/branding/molvane_icon.png", "assets/images/Properties.Resources_S_enable.png",
              "assets/images/Properties.Resources_S_disable.png",
              "assets/images/Properties.Resources_S_off.png",
              "assets/images/Properties.Resources_led_on.png",
              "assets/images/Properties.Resources_led_off.png"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void picturesTheScreensNameLoad() {
        QFETCH(QString, path);
        // `QImage` is null both for a missing file and for one it cannot decode.
        QVERIFY(!QImage(QDir(kSource).filePath(path)).isNull());
    }

    void startUpLoadsTheShippedFolder() {
        WorkbenchState state(kSource);
        state.setShown(false);
        // Runs the event loop until the coroutine has finished, so the checks below see the final
        // state.
        QCoro::waitFor(state.load());
        // The status text is given as the message, because it is the best hint at why loading did
        // not finish.
        QVERIFY2(!state.loading, qPrintable(state.status));
        QCOMPARE(state.controller()->productKind(), QStringLiteral("servo"));
        // A fixed count: a change to the shipped data that alters the number of transfer keys has
        // to be matched here.
        QCOMPARE(state.transfer().keys.size(), 30);
        QVERIFY(state.homing.contains(u"languages"));
    }
};

// No GUI application is needed, since `QImage` works without one; the tests therefore run without
// a display.
QTEST_GUILESS_MAIN(ShippedData)
#include "tst_shipped_data.moc"
