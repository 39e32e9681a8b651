/*
 * Pins the exact text that `errorText` gives for each error kind, for a standard exception and for
 * an exception pointer. The table stores a function that throws, and the test calls it and catches
 * the result as `std::exception`, so the text has to follow the real type behind the base
 * reference. A changed prefix or quoting rule shows up here as a changed string.
 */
#include "core/errors.h"

#include <QTest>

#include <functional>
#include <stdexcept>

class ErrorsTest : public QObject {
    Q_OBJECT

private slots:
    void eachKindReadsAsTheUserSeesIt_data();
    void eachKindReadsAsTheUserSeesIt();
    void foreignErrorsShowTheirOwnText();
    void anErrorPointerReadsLikeTheError();
};

using Raise = std::function<void()>;
// Needed for a `std::function` to be a column type of the test table.
Q_DECLARE_METATYPE(Raise)

void ErrorsTest::eachKindReadsAsTheUserSeesIt_data() {
    QTest::addColumn<Raise>("raise");
    QTest::addColumn<QString>("text");

    QTest::newRow("state") << Raise([] { throw StateError("COM is not connected"); })
                           << "Bad state: COM is not connected";
    QTest::newRow("unsupported") << Raise([] {
        throw UnsupportedError("No rpm write conversion for 60FF00");
    }) << "Unsupported operation: No rpm write conversion for 60FF00";
    QTest::newRow("format") << Raise([] { throw FormatError("Invalid project row: x"); })
                            << "FormatException: Invalid project row: x";
    // A number is shown bare, while the text argument in the next row is shown in double quotes.
    QTest::newRow("named argument, number")
        << Raise([] { throw InvalidArgumentError("nodeId", 256); })
        << "Invalid argument (nodeId): 256";
    QTest::newRow("named argument, text quoted")
        << Raise([] { throw InvalidArgumentError("product", QStringLiteral("servo")); })
        << "Invalid argument (product): \"servo\"";
    QTest::newRow("argument message only")
        << Raise([] { throw InvalidArgumentError("Node, index or sub-index is out of range"); })
        << "Invalid argument(s): Node, index or sub-index is out of range";
    // The arguments are name, lowest, highest and offending value; 32768 is one above the highest
    // allowed value.
    QTest::newRow("range") << Raise(
                                  [] { throw RangeError("Target velocity", -32768, 32767, 32768); })
                           << "RangeError (Target velocity): Invalid value: Not in inclusive range "
                              "-32768..32767: 32768";
    QTest::newRow("timeout") << Raise([] { throw TimeoutError("No response for 604100"); })
                             << "TimeoutException: No response for 604100";
    QTest::newRow("firmware cancelled")
        << Raise([] { throw FirmwareCancelledError("Firmware update cancelled"); })
        << "Firmware update cancelled";
    QTest::newRow("serial library")
        << Raise([] { throw SerialError(-1, "Invalid arguments"); }) << "Invalid arguments";
    QTest::newRow("file") << Raise([] { throw FileError("Cannot read a.json: No such file"); })
                          << "Cannot read a.json: No such file";
}

void ErrorsTest::eachKindReadsAsTheUserSeesIt() {
    QFETCH(Raise, raise);
    QFETCH(QString, text);
    try {
        raise();
        // `QFAIL` records the failure and returns, so a row that throws nothing cannot pass
        // unnoticed.
        QFAIL("nothing was thrown");
    } catch (const std::exception& error) {
        QCOMPARE(errorText(error), text);
    }
}

void ErrorsTest::foreignErrorsShowTheirOwnText() {
    QCOMPARE(errorText(std::runtime_error("disk on fire")), QStringLiteral("disk on fire"));
}

void ErrorsTest::anErrorPointerReadsLikeTheError() {
    // The pointer must give the same text as the error it holds, prefix included; a null pointer
    // gives an empty string.
    const auto pointer = std::make_exception_ptr(StateError("x"));
    QCOMPARE(errorText(pointer), QStringLiteral("Bad state: x"));
    QCOMPARE(errorText(std::exception_ptr()), QString());
}

QTEST_GUILESS_MAIN(ErrorsTest)
#include "tst_errors.moc"
