/*
 * Checks the main window over a WorkbenchState: the application theme, the title and geometry, the
 * work area before and after loading, and the status bar. Each window test builds its own state
 * first and then a MainWindow on it, so no message carries over between tests. A state given the
 * source folder loads its data, while one given /nonexistent makes the load fail with a known
 * text.
 */
#include "app/main_window.h"
#include "app/molvane_app.h"
#include "app/workbench_state.h"
#include "support/await.h"

#include <QApplication>
#include <QStatusBar>
#include <QTest>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensAtTheFixedPlaceAndSize();
    void showsLoadingThenTheProduct();
    void showsTheLoadFailureInPlaceOfTheWorkArea();
    void messagesStayInTheStatusBar();
};

// Qt Test runs this slot before the others, so their windows are built with the theme already
// applied.
void MainWindowTest::initTestCase() {
    theme::apply(*qApp);
    QCOMPARE(qApp->font().pixelSize(), theme::kBodyPixelSize);
    QCOMPARE(qApp->font().families().first(), QStringLiteral("Arial"));
    QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), theme::kBackground);
}

void MainWindowTest::opensAtTheFixedPlaceAndSize() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    MainWindow window(state);
    QCOMPARE(window.windowTitle(), QStringLiteral("Molvane"));
    QCOMPARE(window.geometry(), QRect(10, 10, 1440, 900));
}

void MainWindowTest::showsLoadingThenTheProduct() {
    WorkbenchState state(QStringLiteral(MOLVANE_SOURCE_DIR));
    MainWindow window(state);
    window.show();
    QCOMPARE(window.workAreaText(), QString::fromUtf8("Loading Molvane…"));
    // The text above is read before load() starts, so the loading message must already stand in a
    // freshly built window.
    await(state.load());
    QVERIFY2(!state.loading, qPrintable(state.status));
    const QString text = window.workAreaText();
    QVERIFY2(text.contains("servo") &&
                 text.contains(QString::number(state.controller()->objects().size())),
             qPrintable(text));
}

void MainWindowTest::showsTheLoadFailureInPlaceOfTheWorkArea() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    MainWindow window(state);
    await(state.load());
    QVERIFY(window.workAreaText().startsWith(
        "Load failed: Cannot read /nonexistent/assets/ui/ui.json"));
}

void MainWindowTest::messagesStayInTheStatusBar() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    MainWindow window(state);
    // No load has run here, so the text can only come from notify().
    state.notify("Bad state: COM is not connected");
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Bad state: COM is not connected"));
    QCOMPARE(state.status, QStringLiteral("Bad state: COM is not connected"));
}

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
