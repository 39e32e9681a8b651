/*
 * Tests the project wizard and the project files behind it by clicking buttons in the real window,
 * while the file dialogs answer from lists filled beforehand. One fixture builds the window and
 * offers helpers that open the wizard, finish it, open a project text and save one. The helpers
 * wait for an effect they can see, because the window does its work through the event loop, so an
 * answer must be queued before the click that makes a dialog ask for it. The tests then compare
 * the shared workbench state, the drive controller's values and the bytes of the saved file.
 * Reading back what was saved is how the file format itself is checked.
 */
#include "app/dialogs/project_flows.h"
#include "support/scripted_file_dialogs.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"
#include "workbench/monitor_session.h"
#include "workbench/project_state.h"
#include "workbench/transfer_session.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// The real window with scripted file dialogs, driven through the Project
// menu's wizard as a user does.
struct ProjectFrame : WorkbenchFrame, FileDesk {
    // Replaces the file dialogs before a test clicks anything, so Open and Save take what was
    // queued in openAnswers and saveAnswers.
    explicit ProjectFrame(bool english = true) : WorkbenchFrame(english) {
        state.fileDialogs = dialogs;
    }

    // Returns the wizard only once it is both found under the window and visible. Callers use the
    // pointer unchecked, so a wizard that never appears ends the whole run with qFatal instead of
    // failing later on a null pointer.
    QDialog* openWizard() {
        QTest::mouseClick(find<QWidget>("newProjectButton"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        // qWaitFor keeps the event loop running between polls, and each poll looks the dialog up
        // again, so the pointer returned is the one found by the last poll.
        if (!QTest::qWaitFor([&] {
                dialog = window.findChild<QDialog*>(QStringLiteral("projectWizardDialog"));
                return dialog && dialog->isVisible();
            }))
            qFatal("the project wizard did not open");
        return dialog;
    }
    // Chooses a kind and the file box, presses Finish and waits for the
    // dialog to go.
    void finish(const QString& product, bool openFile = false) {
        // The product is the tail of the radio button's object name: "wheel" clicks
        // projectKind_wheel. A name without such a button would leave a null pointer here.
        QDialog* dialog = openWizard();
        QTest::mouseClick(dialog->findChild<QRadioButton*>("projectKind_" + product),
                          Qt::LeftButton);
        // Set outright rather than clicked, so the result does not depend on how the box stood
        // before.
        dialog->findChild<QCheckBox*>("openProjectFileBox")->setChecked(openFile);
        QTest::mouseClick(dialog->findChild<LegacyButton*>("finishButton"), Qt::LeftButton);
        // Waits until the dialog is no longer among the window's children, which is more than
        // being hidden. The product change may still be under way at that point, which is why
        // callers go on with QTRY checks.
        if (!QTest::qWaitFor([this] {
                return !window.findChild<QDialog*>(QStringLiteral("projectWizardDialog"));
            }))
            qFatal("the project wizard did not close");
    }
    // Opens a project file through the wizard and waits until the wizard's
    // work is done (the file dialog has been asked and answered).
    void open(const QByteArray& text, const QString& shownKind = QStringLiteral("servo")) {
        // Queued before Finish is pressed, because the wizard asks for the file as part of
        // finishing. The kind clicked in the wizard is only what is shown: the product line inside
        // the text decides what gets loaded.
        dialogs->openAnswers.append(file("in.prj", text));
        // Taken before the click, so the wait below looks for one more question than before and
        // also works when the same frame has already asked for a file.
        const int asked = dialogs->opened;
        finish(shownKind, true);
        if (!QTest::qWaitFor([&] { return dialogs->opened > asked; }))
            qFatal("the open dialog was not asked");
        // Gives work queued behind the dialog's answer a turn. Results that may take longer are
        // still awaited by the caller.
        QCoreApplication::processEvents();
    }
    // Saves through the button and returns the bytes written. The wait only looks for the file to
    // exist, so every call within one test needs a new name; with an old one it would end at once
    // and could return the earlier content.
    QByteArray save(const QString& name) {
        const QString path = folder.filePath(name);
        dialogs->saveAnswers.append(path);
        QTest::mouseClick(find<QWidget>("saveProjectButton"), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }))
            qFatal("the project was not saved");
        QFile saved(path);
        saved.open(QIODevice::ReadOnly);
        return saved.readAll();
    }
    DriveController& drive() { return *state.controller(); }
};

// The shipped catalog with the brushless product cut down: no digital I/O
// objects, no actual velocity, and (when asked) no wheel product at all.
QString trimmedCatalog(bool dropWheel) {
    QFile file(QStringLiteral(MOLVANE_SOURCE_DIR "/assets/data/catalog.json"));
    file.open(QIODevice::ReadOnly);
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject is a value type, so products and brushless are copies. Each changed part has to
    // be inserted back into its parent, from the inside out, or the edit would be lost.
    QJsonObject products = root.value("products").toObject();
    QJsonObject brushless = products.value("brushless").toObject();
    QJsonArray kept;
    for (const QJsonValue& object : brushless.value("objects").toArray()) {
        const QString name = object["name"].toString();
        // Index and subindex are joined into the key form used across these tests, so index 606C
        // with subindex 00 gives 606C00, the actual velocity.
        const QString key = object["index"].toString() + object["subIndex"].toString();
        if (!name.startsWith("Din") && !name.startsWith("Dout") && key != "606C00")
            kept.append(object);
    }
    brushless.insert("objects", kept);
    products.insert("brushless", brushless);
    if (dropWheel)
        products.remove("wheel");
    root.insert("products", products);
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test uses a slot ending in _data as the table for the slot of the same name and runs that
// slot once per row. Each test builds its own frame, so nothing carries over from one to the next.
class ProjectTest : public QObject {
    Q_OBJECT

private slots:
    void wizardShowsTheKindsInEitherLanguage_data();
    void wizardShowsTheKindsInEitherLanguage();
    void closingTheWizardChangesNothing();
    void finishResetsTheWorkbenchEvenForTheSameKind();
    void openingAProjectRestoresGroupsAndValues();
    void aFailedOpenOnlyDisconnects_data();
    void aFailedOpenOnlyDisconnects();
    void theSnapshotListsGroupsWithPositionsAndUnitTags();
    void saveOpenSaveWritesTheSameFile();
    void aReSavedProjectKeepsTheRowsItCouldNotPlace();
    void leavingAProductWithoutIoWhileItIsShown();
    void enteringAProductOnTheIoScreenWatchesItsInputs();
};

// The labels stand in the order servo, brushless, wheel. The test reads them by index against its
// own list of kinds, so both orders must change together.
void ProjectTest::wizardShowsTheKindsInEitherLanguage_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("finish");
    QTest::newRow("english") << true << "Project Wizard" << QStringList{"Servo", "BLDC", "Wheel"}
                             << "Open Project File"
                             << "Finish";
    QTest::newRow("korean") << false << QString::fromUtf8("프로젝트 설정")
                            << QStringList{QString::fromUtf8("서보 모터"),
                                           QString::fromUtf8("브러시리스 모터"),
                                           QString::fromUtf8("휠 구동 모터")}
                            << QString::fromUtf8("기존 프로젝트 파일 열기")
                            << QString::fromUtf8("완료");
}

void ProjectTest::wizardShowsTheKindsInEitherLanguage() {
    QFETCH(bool, english);
    QFETCH(QString, title);
    QFETCH(QStringList, labels);
    QFETCH(QString, box);
    QFETCH(QString, finish);
    ProjectFrame f(english);
    // Set to something other than the servo a new frame starts with, so the checked radio button
    // has to come from the state and not from a fixed default.
    f.state.product = "brushless";
    QDialog* dialog = f.openWizard();
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->width(), 450);
    // Beside it the window takes no click: a second New opens no second
    // wizard.
    auto* newButton = f.window.findChild<QWidget*>(QStringLiteral("newProjectButton"));
    // Sent to the native window at the button's mapped position, not to the button itself. Only
    // this way does the click pass through the window's event delivery, where a modal dialog
    // blocks it; a click handed straight to the widget would get past that.
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {},
                      newButton->mapTo(&f.window, newButton->rect().center()));
    // Lets a second wizard appear, had one been requested, before the dialogs are counted.
    QCoreApplication::processEvents();
    QCOMPARE(f.window.findChildren<QDialog*>(QStringLiteral("projectWizardDialog")).size(), 1);
    const QStringList kinds{"servo", "brushless", "wheel"};
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        auto* entry = dialog->findChild<QRadioButton*>("projectKind_" + kinds[i]);
        QVERIFY(entry);
        QCOMPARE(entry->text(), labels.at(i));
        // Checks all three buttons, so it also proves that the two other kinds are not selected.
        QCOMPARE(entry->isChecked(), kinds[i] == "brushless");
    }
    auto* fileBox = dialog->findChild<QCheckBox*>("openProjectFileBox");
    QCOMPARE(fileBox->text(), box);
    QVERIFY(!fileBox->isChecked());
    QCOMPARE(dialog->findChild<LegacyButton*>("finishButton")->text(), finish);
    dialog->reject();
}

// The custom group and selected group "3" differ from what a finished wizard leaves (no groups,
// group "1"), so a reset that slipped through would show.
void ProjectTest::closingTheWizardChangesNothing() {
    ProjectFrame f;
    f.drive().connectSimulator();
    f.state.customGroups = {{"Mine", {"604100"}}};
    f.state.selectedGroup = "3";
    QDialog* dialog = f.openWizard();
    // Picks another kind first, so that Escape has a choice to throw away.
    QTest::mouseClick(dialog->findChild<QRadioButton*>("projectKind_wheel"), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!f.window.findChild<QDialog*>("projectWizardDialog"));
    // The dialog is gone, but work it queued may not have run yet. Without this turn of the event
    // loop, the checks below could pass too early.
    QCoreApplication::processEvents();
    QVERIFY(f.drive().connected());
    QCOMPARE(f.state.product, QStringLiteral("servo"));
    QCOMPARE(f.drive().productKind(), QStringLiteral("servo"));
    QCOMPARE(f.state.customGroups.size(), 1);
    QCOMPARE(f.state.selectedGroup, QStringLiteral("3"));
}

// Gives each part of the state a value that a fresh workbench does not have, finishes with the
// product already in use, and checks that each part went back. Choosing the same kind matters: a
// shortcut for "nothing changed" would leave the old data in place.
void ProjectTest::finishResetsTheWorkbenchEvenForTheSameKind() {
    ProjectFrame f;
    f.drive().connectSimulator();
    f.state.customGroups = {{"Mine", {"604100"}}};
    f.state.selectedGroup = "3";
    f.state.selectedKey = "604100";
    f.state.transfer().values = {{"607A00", 5}};
    f.state.transfer().keys = {"607A00"};
    f.state.formValues["Easy_form"]["jogvel_tb"] = "700";
    f.state.homeIndex = 4;
    f.state.monitor.running = true;
    f.drive().storeValues({{"607A00", 1234}});
    // A count typed on the monitor goes with the rest of the form values.
    f.show("Scope_form");
    QLineEdit* count = f.find<QLineEdit>("smp_c_tb");
    // Selects the text already in the field so that the typed digits replace it instead of being
    // added to it.
    count->selectAll();
    QTest::keyClicks(count, "5000");
    // Proves that the typed count reached the form values. Without this, finding them empty after
    // the reset would say nothing about the count.
    QCOMPARE(f.state.formValues["Scope_form"].value("smp_c_tb").toString(), QStringLiteral("5000"));
    f.show("Parameter_form");

    f.finish("servo");
    // The reset may finish after the dialog has gone, so the first check waits for the disconnect
    // and the rest follow directly.
    QTRY_VERIFY(!f.drive().connected());
    QCOMPARE(f.state.product, QStringLiteral("servo"));
    QVERIFY(f.drive().values().isEmpty());
    QVERIFY(f.state.customGroups.isEmpty());
    QCOMPARE(f.state.selectedGroup, QStringLiteral("1"));
    QVERIFY(f.state.selectedKey.isEmpty());
    QVERIFY(f.state.transfer().values.isEmpty());
    QVERIFY(f.state.formValues.isEmpty());
    QCOMPARE(f.state.homeIndex, 0);
    QVERIFY(!f.state.monitor.running);
    QCOMPARE(f.state.route, QStringLiteral("Parameter_form"));
    // The monitor shows the count a capture would now run to.
    f.show("Scope_form");
    // The field and the capture length are checked separately, because they could part: a field
    // still showing 5000 over a capture of 500 would mislead the user.
    QTRY_COMPARE(f.find<QLineEdit>("smp_c_tb")->text(), QStringLiteral("500"));
    QCOMPARE(scope::captureTarget(f.state), 500);

    // The transfer list starts over with the first 30 readable objects.
    QStringList readable;
    // The expected list is built from the loaded objects, not written out, so it follows the
    // catalog. The size test caps it at 30, and a product with fewer readable objects would simply
    // give a shorter list.
    for (const DriveParameter& object : f.drive().objects())
        if (f.drive().access().canRead(object.key()) && readable.size() < 30)
            readable.append(object.key());
    QCOMPARE(f.state.transfer().keys, readable);
}

void ProjectTest::openingAProjectRestoresGroupsAndValues() {
    ProjectFrame f;
    // Rows that cannot be restored are skipped and counted: a value that is
    // no integer, an object that cannot be read, an object the product
    // lacks, a value the object cannot hold. An empty value is one never
    // read: nothing to restore, nothing wrong. A later row for a key wins; a
    // later group of the same name replaces the earlier one in its place.
    f.state.setLanguage(true);
    // Six rows are counted as skipped: fast, 70000 for 606000, -1 for 608100, 2FFF00, and FFFF00
    // twice, once in the numbered group and once in the first Tuning. The empty 606000 row adds
    // nothing to the count.
    f.open("[1:Drive,State]\r\n"
           "1,607A00,100,[DEC]\r\n"
           "2,608100,fast,[DEC]\r\n"
           "2,606000,70000,[DEC]\r\n"
           "2,606000,,[DEC]\r\n"
           "2,608100,-1,[DEC]\r\n"
           "3,2FFF00,7,[DEC]\r\n"
           "4,60ff00,  -0x20 ,[DEC]\r\n"
           "5,FFFF00,9,[DEC]\r\n"
           "[C:Tuning]\r\n"
           "1,607a00,250,[DEC]\r\n"
           "2,FFFF00,0,[DEC]\r\n"
           "[C:Other]\r\n"
           "1,604100,0,[DEC]\r\n"
           "[C:Tuning]\r\n"
           "1,608100,3,[DEC]\r\n"
           "2,607A00,0,[DEC]\r\n"
           "product: wheel\r\n");
    // The wizard was finished with servo selected, so wheel can only come from the last line of
    // the file.
    QTRY_COMPARE(f.state.product, QStringLiteral("wheel"));
    QCOMPARE(f.drive().productKind(), QStringLiteral("wheel"));
    const QList<std::pair<QString, QStringList>> groups{{"Tuning", {"608100", "607A00"}},
                                                        {"Other", {"604100"}}};
    QCOMPARE(f.state.customGroups, groups);
    const DriveValues values = f.drive().values();
    // 607A00 arrives as 100, then as 250 under the spelling 607a00, then as 0. The last one wins,
    // and the zero counts as a real value.
    QCOMPARE(values.value("607A00"), qint64(0));
    QCOMPARE(values.value("608100"), qint64(3));
    // The row reads 60ff00 with "  -0x20 ": the key is raised to upper case, the spaces are
    // dropped, and a sign before a hex number is accepted, giving -32.
    QCOMPARE(values.value("60FF00"), qint64(-32));
    QCOMPARE(values.value("604100"), qint64(0));
    QVERIFY(!values.contains("2FFF00"));
    QVERIFY(!values.contains("FFFF00"));
    QVERIFY(!values.contains("606000"));
    // The four keys checked above are all there is, so no skipped row left a value behind.
    QCOMPARE(values.size(), 4);
    QCOMPARE(f.state.status, "Project opened; 6 values skipped (not a number, out of range or "
                             "not readable)");
}

// An empty message marks the case in which the user cancels: nothing is reported then, and the
// status must stay empty.
void ProjectTest::aFailedOpenOnlyDisconnects_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("message");
    QTest::newRow("cancelled") << QByteArray() << true << QString();
    QTest::newRow("not utf-8") << QByteArray(
                                      "[1:A]\r\n1,607A00,\xff\xfe,[DEC]\r\nproduct: servo\r\n")
                               << false << "not valid UTF-8";
    QTest::newRow("bad row") << QByteArray("[1:A]\r\nnot a row\r\nproduct: servo\r\n") << false
                             << "in.prj: Invalid project row: not a row";
    QTest::newRow("no product") << QByteArray("[1:A]\r\n") << false
                                << "Missing or unsupported project product";
    // Wheel is a kind the program knows, but the test loads a catalog without it. This row
    // therefore gets past the reading of the file and fails only when the product is looked up.
    QTest::newRow("product missing from the catalog")
        << QByteArray("[1:A]\r\nproduct: wheel\r\n") << false << "wheel";
}

// Connects and fills the state, then lets the open fail. Only the connection may be lost: product,
// values, groups and selection must come through unchanged.
void ProjectTest::aFailedOpenOnlyDisconnects() {
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(bool, cancel);
    ProjectFrame f;
    f.drive().loadCatalog(trimmedCatalog(true));
    f.drive().connectSimulator();
    f.drive().storeValues({{"607A00", 1234}});
    f.state.customGroups = {{"Mine", {"604100"}}};
    f.state.selectedGroup = "3";
    f.state.status.clear();

    // An answer of nullopt plays the user closing the file dialog without choosing a file.
    if (cancel)
        f.dialogs->openAnswers.append(std::nullopt);
    else
        f.dialogs->openAnswers.append(f.file("in.prj", file));
    // Chooses a kind other than the current servo, so a failed open that still applied the
    // wizard's choice would show up in the product checks.
    f.finish("brushless", true);
    QTRY_COMPARE(f.dialogs->opened, 1);
    // A cancelled open leaves no message to wait for, so the disconnect is awaited instead. In the
    // other cases the message is awaited and the connection must already be down when it appears.
    if (message.isEmpty()) {
        QTRY_VERIFY(!f.drive().connected());
        QVERIFY(f.state.status.isEmpty());
    } else {
        QTRY_VERIFY2(f.state.status.contains(message), qPrintable(f.state.status));
        QVERIFY(!f.drive().connected());
    }
    QCOMPARE(f.state.product, QStringLiteral("servo"));
    QCOMPARE(f.drive().productKind(), QStringLiteral("servo"));
    QCOMPARE(f.drive().values().value("607A00"), qint64(1234));
    QCOMPARE(f.state.customGroups.size(), 1);
    QCOMPARE(f.state.selectedGroup, QStringLiteral("3"));
}

void ProjectTest::theSnapshotListsGroupsWithPositionsAndUnitTags() {
    ProjectFrame f;
    f.drive().storeValues({{"607A00", -5}, {"606C00", 77}});
    // One group with a repeated key, an unknown key and a key in lower case, so a single snapshot
    // covers all three.
    f.state.customGroups = {{"Mine", {"606C00", "FFFF00", "606C00", "607a00"}}};
    const ZarnProject project = projectSnapshot(f.state);
    QCOMPARE(project.product, QStringLiteral("servo"));

    const ProjectGroup& first = project.groups.first();
    QCOMPARE(first.number, QStringLiteral("1"));
    QCOMPARE(first.name, QString::fromUtf8("드라이브 상태,Drive State"));
    QCOMPARE(first.rows.first().key(), QStringLiteral("603F00"));
    QCOMPARE(first.rows.first().position, 1);

    const ProjectGroup& mine = project.groups.last();
    // A group made in the program has no number from a file, so it is written with a plain "C".
    QCOMPARE(mine.number, QStringLiteral("C"));
    QCOMPARE(mine.name, QStringLiteral("Mine"));
    QCOMPARE(mine.rows.size(), 4);
    // A key held twice keeps the first position; an unknown key is kept with
    // a plain decimal tag; the actual velocity carries its formula's tag.
    QCOMPARE(mine.rows[0].position, 1);
    QCOMPARE(mine.rows[1].position, 2);
    QCOMPARE(mine.rows[2].position, 1);
    QCOMPARE(mine.rows[0].unitTag, QStringLiteral("[DEC rpm]"));
    QCOMPARE(mine.rows[1].unitTag, QStringLiteral("[DEC]"));
    QCOMPARE(mine.rows[0].value, QStringLiteral("77"));
    // A value never read is left empty, not saved as a 0 that would come
    // back as the drive's.
    QCOMPARE(mine.rows[1].value, QString());
    // A key written in lower case keeps its spelling and still finds the
    // value the drive reported under the upper-case key.
    QCOMPARE(mine.rows[3].index, QStringLiteral("607a"));
    QCOMPARE(mine.rows[3].value, QStringLiteral("-5"));

    // Every product group of the catalog is there, in catalog order.
    QCOMPARE(project.groups.size(), f.drive().productSpec().value("groups").toArray().size() + 1);
    bool found = false;
    for (const ProjectGroup& group : project.groups)
        for (const ProjectRow& row : group.rows)
            if (row.key() == "607A00") {
                QCOMPARE(row.value, QStringLiteral("-5"));
                found = true;
            }
    // The comparison above runs only if a 607A00 row is met. Without this flag, a snapshot that
    // lacked the row would pass.
    QVERIFY(found);
}

// The colon and comma in the first group's name are also separators in the file, and the second
// group has no rows. Both must survive being written and read for the two files to match.
void ProjectTest::saveOpenSaveWritesTheSameFile() {
    ProjectFrame f;
    f.drive().storeValues({{"607A00", -5000}, {"608100", 1500}, {"604100", 0x27}});
    f.state.customGroups = {{"Tuning: speed, fast", {"608100", "607A00", "608100"}}, {"Empty", {}}};
    const QByteArray first = f.save("first.prj");
    QTRY_COMPARE(f.state.status, QStringLiteral("Saved: first.prj"));
    QCOMPARE(f.dialogs->suggestedNames.last(), QStringLiteral("Molvane.prj"));
    // The key held twice comes out twice, both times at its first position.
    const qsizetype group = first.indexOf("[C:Tuning: speed, fast]\r\n");
    // Counting starts at the custom group's heading, so rows for the same object in the product
    // groups before it are left out. The line break in the search text ties the position to the
    // start of a row, so 11,608100 would not count as 1,608100.
    QVERIFY(group >= 0);
    QCOMPARE(first.mid(group).count("\r\n1,608100,1500,"), 2);

    // Changes a value and drops the groups, so the second file can equal the first only if opening
    // really restored both.
    f.drive().storeValues({{"607A00", 1}});
    f.state.customGroups.clear();
    f.open(first);
    QTRY_COMPARE(f.state.customGroups.size(), 2);
    QCOMPARE(f.save("second.prj"), first);
}

// Re-saving dropped the custom-group rows of objects the product lacks
// (saying only "2 values skipped") and renumbered the groups "C".
void ProjectTest::aReSavedProjectKeepsTheRowsItCouldNotPlace() {
    ProjectFrame f;
    // Rows 123400 and ABCD01 name objects the servo lacks. Their odd positions, the group numbers
    // 2 and 7 and the extra words after a unit tag are there to show that nothing of them is
    // tidied up on the way.
    f.open("product:servo\r\n"
           "[C2:Mine]\r\n"
           "1,604100,5,[DEC]\r\n"
           "2,123400,77,[RPM] from another tool\r\n"
           "3,607A00,,[DEC]\r\n"
           "[C7:Other]\r\n"
           "4,ABCD01,1,[DEC]\r\n");
    QTRY_COMPARE(f.state.customGroups.size(), 2);
    // The groups hold only the keys the product has, so Other is empty here although its row is
    // not lost. Such rows are held apart in keptCustomGroups until the project is saved.
    const QList<std::pair<QString, QStringList>> groups{{"Mine", {"604100", "607A00"}},
                                                        {"Other", {}}};
    QCOMPARE(f.state.customGroups, groups);
    QCOMPARE(f.state.status, QStringLiteral("Project opened; 2 custom-group rows for objects this "
                                            "product lacks kept and saved with the project"));
    f.drive().storeValues({{"604100", 39}});

    QByteArray saved = f.save("again.prj");
    // Rows the product knows are written afresh: 604100 takes the new value 39 instead of 5, and
    // 607A00 gets its own tag, [DEC rev]. The kept rows return word for word at positions 2 and 4.
    QVERIFY2(saved.contains("[C2:Mine]\r\n"
                            "1,604100,39,[DEC]\r\n"
                            "2,123400,77,[RPM] from another tool\r\n"
                            "3,607A00,,[DEC rev]\r\n"
                            "[C7:Other]\r\n"
                            "4,ABCD01,1,[DEC]\r\n"),
             saved.constData());
    QTRY_COMPARE(f.state.status, QStringLiteral("Saved: again.prj (2 custom-group rows for "
                                                "objects this product lacks kept as they were)"));

    // Once the group is changed, its own objects come first and what it
    // kept follows them.
    f.state.customGroups[0].second.removeFirst();
    f.state.customGroups[0].second.append("606C00");
    saved = f.save("changed.prj");
    // The group is now 607A00 and 606C00, numbered 1 and 2, so the kept row moves from position 2
    // to 3 while its value and tag stay as read.
    QVERIFY2(saved.contains("[C2:Mine]\r\n"
                            "1,607A00,,[DEC rev]\r\n"
                            "2,606C00,,[DEC rpm]\r\n"
                            "3,123400,77,[RPM] from another tool\r\n"
                            "[C7:Other]\r\n"),
             saved.constData());

    // A new project starts without them.
    f.finish("servo");
    QVERIFY(f.state.keptCustomGroups.isEmpty());
}

void ProjectTest::leavingAProductWithoutIoWhileItIsShown() {
    ProjectFrame f;
    f.drive().loadCatalog(trimmedCatalog(false));
    f.show("Scope_form");
    // Opened after the scope, so the I/O screen is both the one shown and the last tab when the
    // product changes.
    f.show("Io_form");
    // Without proof that the tab was there, finding it missing later would mean nothing.
    QVERIFY(f.window.findChild<QWidget*>("tab_Io_form"));

    f.finish("brushless");
    QTRY_COMPARE(f.state.product, QStringLiteral("brushless"));
    // With the I/O screen gone, the object dictionary is shown, not the scope screen that was open
    // before it.
    QCOMPARE(f.state.route, QStringLiteral("ObjDictionary"));
    QVERIFY(!f.state.openRoutes.contains("Io_form"));
    QCOMPARE(f.state.openRoutes.last(), QStringLiteral("ObjDictionary"));
    QTRY_VERIFY(!f.window.findChild<QWidget*>("tab_Io_form"));
    QVERIFY(f.window.findChild<QWidget*>("tab_ObjDictionary"));

    // The velocity channel moves to the first object the product can read;
    // the others stay where they were.
    QString firstReadable;
    for (const DriveParameter& object : f.drive().objects())
        if (firstReadable.isEmpty() && f.drive().access().canRead(object.key()))
            firstReadable = object.key();
    const QStringList channels{firstReadable, "606300", "607800", "60FF00"};
    QCOMPARE(f.state.monitor.channels, channels);
}

void ProjectTest::enteringAProductOnTheIoScreenWatchesItsInputs() {
    ProjectFrame f;
    f.show("Io_form");
    f.finish("wheel");
    QTRY_COMPARE(f.state.product, QStringLiteral("wheel"));
    QCOMPARE(f.state.route, QStringLiteral("Io_form"));
    // Selecting the product dropped the old poll list; the I/O objects of the
    // new one are back on it.
    const std::optional<DriveParameter> inputs = f.drive().ioParameter(true, "Real");
    // QVERIFY leaves the test when there is no input object, so the next line never dereferences
    // an empty optional.
    QVERIFY(inputs);
    QVERIFY(f.drive().watchedKeys().contains(inputs->key()));
}

QTEST_MAIN(ProjectTest)
#include "tst_project.moc"
