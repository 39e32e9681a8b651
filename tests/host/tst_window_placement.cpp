// The main window's rectangle on monitors of other scales.
#include "host/window_placement.h"

#include <QTest>

// Checks how a logical window rectangle becomes physical pixels: each of its four numbers is
// multiplied by dpi / 96 and the fraction is dropped toward zero. The declaration lets a
// WindowRect be a column of the test table.
Q_DECLARE_METATYPE(WindowRect)

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void physicalRectangle_data();
    void physicalRectangle();
};

void WindowPlacementTest::physicalRectangle_data() {
    QTest::addColumn<WindowRect>("logical");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<WindowRect>("physical");

    QTest::newRow("100 %") << kMainWindowRect << 96 << WindowRect{10, 10, 1440, 900};
    // 12.5 is cut to 12, not rounded to 13.
    QTest::newRow("125 %") << kMainWindowRect << 120 << WindowRect{12, 12, 1800, 1125};
    // Here nothing is cut: 10 x 1.5 is 15 and 900 x 1.5 is 1350.
    QTest::newRow("150 %") << kMainWindowRect << 144 << WindowRect{15, 15, 2160, 1350};
    QTest::newRow("175 %") << kMainWindowRect << 168 << WindowRect{17, 17, 2520, 1575};
    // Left of and above the primary monitor: toward zero, not downward.
    QTest::newRow("negative origin at 125 %")
        << WindowRect{-10, -3, 1440, 900} << 120 << WindowRect{-12, -3, 1800, 1125};
    // All four numbers end in a half: 1.5, 4.5, 1201.5 and 901.5 become 1, 4, 1201 and 901.
    QTest::newRow("odd size at 150 %")
        << WindowRect{1, 3, 801, 601} << 144 << WindowRect{1, 4, 1201, 901};
}

void WindowPlacementTest::physicalRectangle() {
    QFETCH(WindowRect, logical);
    QFETCH(int, dpi);
    QFETCH(WindowRect, physical);

    const WindowRect actual = physicalWindowRect(logical, dpi);
    // Compared by hand so that a failure prints the rectangle that came out.
    QVERIFY2(actual == physical, qPrintable(QStringLiteral("(%1, %2) %3 x %4")
                                                .arg(actual.x)
                                                .arg(actual.y)
                                                .arg(actual.width)
                                                .arg(actual.height)));
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"
