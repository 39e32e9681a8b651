/*
 * Checks that a project file is read into product, groups and rows, and that writing gives a text
 * which reads back as the same project. One awkward fixture goes through the full round trip, and
 * data tables then cover accepted forms, refused texts, legal but odd projects and projects the
 * writer must refuse. The reader keeps the case of hex digits while the writer puts them in upper
 * case, so a helper evens that out before the two are compared. Refusals are checked by their
 * exact FormatError message.
 */
#include "core/errors.h"
#include "core/text_file.h"
#include "files/project_file.h"

#include "support/test_text.h"

#include <QFile>
#include <QtTest>

#include <limits>

// Needed for projects to be columns of the data tables.
Q_DECLARE_METATYPE(ZarnProject)

// Shows a project field by field on a failed comparison, with the case of
// the hex digits as stored.
char* toString(const ZarnProject& project) {
    // The fields are joined without escaping, as the text is meant for a person reading a failed
    // test. The result must come from qstrdup, because Qt Test frees it with delete[].
    QString out = QStringLiteral("product=") + project.product;
    for (const ProjectGroup& group : project.groups) {
        out +=
            QStringLiteral(" [") + group.number + QLatin1Char('|') + group.name + QLatin1Char(']');
        for (const ProjectRow& row : group.rows) {
            // The position is filled in first and the four strings together in one call. That way
            // a "%2" inside a value is shown as it is and not taken for a placeholder.
            out += QStringLiteral(" (%1|%2|%3|%4|%5)")
                       .arg(row.position)
                       .arg(row.index, row.subIndex, row.value, row.unitTag);
        }
    }
    return qstrdup(out.toUtf8().constData());
}

namespace {

// What awkward.prj holds: Korean text, names with ":" and ",", lower-case hex,
// a six-field row, a hex position and the product line after the groups.
ZarnProject awkwardProject() {
    // Index and sub-index keep the case they have in the file, such as "60ff" and "aB". The unit
    // tag "[DEC],[x]," is one field, since everything after the third comma of a row belongs to
    // it.
    ProjectGroup basic{QStringLiteral("1"), QStringLiteral("기본,Basic"), {}};
    basic.rows = {
        {1, "6041", "00", "0", "[DEC]"},
        {2, "60ff", "00", "-1500", "[RPM]"},
        {3, "6060", "aB", "3", "[DEC],[x],"},
    };
    ProjectGroup custom{QStringLiteral("C"), QStringLiteral("Tuning: speed, fast"), {}};
    custom.rows = {{1, "607A", "00", "0x10", ""}};
    return ZarnProject{QStringLiteral("servo"), {basic, custom}};
}

// Works on its own copy and returns it. Needed wherever a project with lower-case digits is
// compared with one that has been written and read again.
ZarnProject withUpperCaseKeys(ZarnProject project) {
    for (ProjectGroup& group : project.groups) {
        for (ProjectRow& row : group.rows) {
            row.index = row.index.toUpper();
            row.subIndex = row.subIndex.toUpper();
        }
    }
    return project;
}

// Gives the message of the refusal, or "(accepted)" if the text was read, so a text wrongly let
// through shows up in the comparison.
QString parseFailure(const QString& text) {
    try {
        ZarnProject::parse(text);
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("(accepted)");
}

} // namespace

class TestProjectFile : public QObject {
    Q_OBJECT

private slots:
    void awkwardFileReadsAndWritesBackInCanonicalForm() {
        const ZarnProject project =
            ZarnProject::parse(fixtureText(QStringLiteral("data_files/awkward.prj")));
        QCOMPARE(project, awkwardProject());
        // The key joins index and sub-index in upper case: "6060" and "aB" give 6060AB, while the
        // fields themselves stay as read.
        QCOMPARE(project.groups[0].rows[2].key(), QStringLiteral("6060AB"));

        const QString written = project.encode();
        // In the written form the product comes first, although the fixture has it after the
        // groups, and positions are decimal. An empty unit tag still leaves its comma, as in the
        // last row; without it the row would have three fields and be refused.
        QCOMPARE(written, QStringLiteral("product:servo\r\n"
                                         "[1:기본,Basic]\r\n"
                                         "1,604100,0,[DEC]\r\n"
                                         "2,60FF00,-1500,[RPM]\r\n"
                                         "3,6060AB,3,[DEC],[x],\r\n"
                                         "[C:Tuning: speed, fast]\r\n"
                                         "1,607A00,0x10,\r\n"));
        // An exact match with the original is not expected, because writing has upper-cased "60ff"
        // and "aB".
        QCOMPARE(ZarnProject::parse(written), withUpperCaseKeys(awkwardProject()));
    }

    // A project may have no groups at all, but never lacks its product line.
    void projectWithoutGroupsIsTheProductLineAlone() {
        const ZarnProject project{QStringLiteral("wheel"), {}};
        QCOMPARE(project.encode(), QStringLiteral("product:wheel\r\n"));
        QCOMPARE(ZarnProject::parse(project.encode()), project);
    }

    void acceptsTheseForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ZarnProject>("expected");

        // Spaces and tabs around the product are dropped, unlike those inside a group header.
        QTest::newRow("product value trimmed") << "product:   brushless \t\r\n"
                                               << ZarnProject{"brushless", {}};
        // The product line may stand anywhere, even after a group, and the last one counts.
        QTest::newRow("later product line wins") << "product:wheel\n[1:a]\nproduct:servo\n"
                                                 << ZarnProject{"servo", {{"1", "a", {}}}};
        // The first colon ends the group number, so the name may hold more of them.
        QTest::newRow("second colon stays in the name") << "product:servo\n[C:a:b]\n"
                                                        << ZarnProject{"servo", {{"C", "a:b", {}}}};
        QTest::newRow("empty name") << "product:servo\n[7:]\n"
                                    << ZarnProject{"servo", {{"7", "", {}}}};
        // Only the brackets and the first colon delimit the fields, so " 7 " and " x " keep their
        // spaces.
        QTest::newRow("number and name not trimmed") << "product:servo\n[ 7 : x ]\n"
                                                     << ZarnProject{"servo", {{" 7 ", " x ", {}}}};
        // Both rows have the same key but different groups. A row belongs to the header last seen
        // before it.
        QTest::newRow("header closes the group before it")
            << "product:servo\n[1:a]\n1,604100,1,x\n[2:b]\n2,604100,2,y\n"
            << ZarnProject{"servo",
                           {{"1", "a", {{1, "6041", "00", "1", "x"}}},
                            {"2", "b", {{2, "6041", "00", "2", "y"}}}}};
        // A position may have spaces around it, a sign or a hex prefix in either case: 0X1f is 31.
        // Positions need not be positive or in order.
        QTest::newRow("position forms")
            << "product:servo\n[1:a]\n +7 ,604100,v,u\n-3,604100,v,u\n0X1f,604100,v,u\n"
            << ZarnProject{"servo",
                           {{"1",
                             "a",
                             {{7, "6041", "00", "v", "u"},
                              {-3, "6041", "00", "v", "u"},
                              {31, "6041", "00", "v", "u"}}}}};
        // The value keeps its spaces, unlike the position. In "2,604100,," both the value and the
        // unit tag are empty, and the row still has its four fields.
        QTest::newRow("value kept as written, empty fields allowed")
            << "product:servo\n[1:a]\n1,604100, 12 ,\n2,604100,,\n"
            << ZarnProject{
                   "servo",
                   {{"1", "a", {{1, "6041", "00", " 12 ", ""}, {2, "6041", "00", "", ""}}}}};
    }

    void acceptsTheseForms() {
        QFETCH(QString, text);
        QFETCH(ZarnProject, expected);
        QCOMPARE(ZarnProject::parse(text), expected);
    }

    // Lines are judged in order and the first bad one is reported, quoted without the spaces at
    // its ends. The product is checked after all lines have been read.
    void refusesWithTheMessageOfTheFirstBadLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        const QString missingProduct = QStringLiteral("Missing or unsupported project product");
        // The row itself is well formed; it is refused because no group is open yet. The header
        // that follows does not help it.
        QTest::newRow("row before any header") << "product:servo\n  1,604100,0,[DEC]  \n[1:a]\n"
                                               << "Invalid project row: 1,604100,0,[DEC]";
        // With a capital P the line is not taken for a product line, so it is read as a row, and
        // the message says so.
        QTest::newRow("product prefix is case-sensitive") << "Product:servo\n[1:a]\n"
                                                          << "Invalid project row: Product:servo";
        // A colon at the start would mean an empty group number, which is refused, while an empty
        // name is allowed.
        QTest::newRow("colon first in header") << "product:servo\n [:name] \n"
                                               << "Invalid project group: [:name]";
        QTest::newRow("no colon in header") << "product:servo\n[12]\n"
                                            << "Invalid project group: [12]";
        QTest::newRow("empty header") << "product:servo\n[]\n"
                                      << "Invalid project group: []";
        QTest::newRow("three fields") << "product:servo\n[1:a]\n1,604100,0\n"
                                      << "Invalid project row: 1,604100,0";
        // The key must be exactly six hex digits, four of index and two of sub-index.
        QTest::newRow("five hex digits") << "product:servo\n[1:a]\n1,60410,0,x\n"
                                         << "Invalid project row: 1,60410,0,x";
        QTest::newRow("seven hex digits") << "product:servo\n[1:a]\n1,6041000,0,x\n"
                                          << "Invalid project row: 1,6041000,0,x";
        // The key is not trimmed, although the position before it is.
        QTest::newRow("space around key") << "product:servo\n[1:a]\n1, 604100,0,x\n"
                                          << "Invalid project row: 1, 604100,0,x";
        QTest::newRow("non-hex key") << "product:servo\n[1:a]\n1,60G100,0,x\n"
                                     << "Invalid project row: 1,60G100,0,x";
        QTest::newRow("position not a number") << "product:servo\n[1:a]\nx,604100,0,x\n"
                                               << "Invalid project row: x,604100,0,x";
        QTest::newRow("position with a fraction") << "product:servo\n[1:a]\n1.5,604100,0,x\n"
                                                  << "Invalid project row: 1.5,604100,0,x";
        QTest::newRow("bare hex prefix") << "product:servo\n[1:a]\n0x,604100,0,x\n"
                                         << "Invalid project row: 0x,604100,0,x";
        // This is one more than the largest signed 64-bit number, 9223372036854775807, so it must
        // be refused and not wrap round.
        QTest::newRow("position beyond 64 bits")
            << "product:servo\n[1:a]\n9223372036854775808,604100,0,x\n"
            << "Invalid project row: 9223372036854775808,604100,0,x";
        // The product is missing here too, but the bad row comes first because the product is
        // checked only at the end.
        QTest::newRow("bad row reported before missing product") << "[1:a]\nfoo\n"
                                                                 << "Invalid project row: foo";
        QTest::newRow("bad header reported before missing product") << "[a]\n"
                                                                    << "Invalid project group: [a]";
        QTest::newRow("no product line") << "[1:a]\n1,604100,0,x\n" << missingProduct;
        QTest::newRow("empty text") << "" << missingProduct;
        QTest::newRow("capitalised kind") << "product:Servo\n" << missingProduct;
        QTest::newRow("unknown kind") << "product:stepper\n" << missingProduct;
        QTest::newRow("empty kind") << "product:\n" << missingProduct;
        // The later line replaces the earlier one even though its product is unknown, so the
        // project ends up without a usable product.
        QTest::newRow("later bad product replaces a good one") << "product:servo\nproduct:Wheel\n"
                                                               << missingProduct;
    }

    void refusesWithTheMessageOfTheFirstBadLine() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(parseFailure(text), message);
    }

    // Awkward but legal: each reads back exactly as it was written.
    void writtenProjectReadsBackExactly_data() {
        QTest::addColumn<ZarnProject>("project");

        // Written as "[C1:[a]: b, c]]". The first colon ends the number and the last bracket
        // closes the header, so the brackets and colon inside the name survive.
        QTest::newRow("name with brackets, colons and commas")
            << ZarnProject{"brushless", {{"C1", "[a]: b, c]", {}}}};
        QTest::newRow("number and name with spaces at their ends")
            << ZarnProject{"servo", {{" 7 ", " x ", {}}}};
        // A CR without an LF does not end a line. The value "5\r" is followed by a comma, so its
        // CR is not at the end of the line, where it would be trimmed.
        QTest::newRow("CR inside a name and a value")
            << ZarnProject{"servo", {{"1", "a\rb", {{1, "6041", "00", "5\r", "u"}}}}};
        // The unit tag is the last field and may hold commas. Its leading space is kept because it
        // follows a comma and is not at the start of the line.
        QTest::newRow("value with spaces, unit tag with commas and a leading space")
            << ZarnProject{"wheel", {{"1", "", {{2, "60FF", "00", " -1 500 ", " [x],[y]"}}}}};
        QTest::newRow("empty value and unit tag")
            << ZarnProject{"servo", {{"1", "a", {{3, "607A", "00", "", ""}}}}};
        // Both ends of the signed 64-bit range must survive being written in decimal and read
        // again.
        QTest::newRow("extreme positions")
            << ZarnProject{"servo",
                           {{"1",
                             "a",
                             {{std::numeric_limits<qint64>::min(), "6041", "00", "0", "u"},
                              {std::numeric_limits<qint64>::max(), "6041", "00", "0", "u"}}}}};
    }

    void writtenProjectReadsBackExactly() {
        QFETCH(ZarnProject, project);
        // No change of case is needed here, since the hex digits in these projects are already in
        // upper case.
        QCOMPARE(ZarnProject::parse(project.encode()), project);
    }

    // What the reader would refuse or read as something else is refused when
    // writing, naming the field, so a saved project always opens again as it was.
    void writerRefusesWhatCouldNotBeReadBack_data() {
        QTest::addColumn<ZarnProject>("project");
        QTest::addColumn<QString>("message");

        // Puts the row into a project that is valid otherwise, so the row alone can cause the
        // refusal.
        const auto withRow = [](ProjectRow row) {
            return ZarnProject{"servo", {{"1", "a", {row}}}};
        };
        QTest::newRow("unknown product")
            << ZarnProject{"stepper", {}} << "Missing or unsupported project product";
        QTest::newRow("product in capitals")
            << ZarnProject{"Servo", {}} << "Missing or unsupported project product";
        QTest::newRow("empty group number")
            << ZarnProject{"servo", {{"", "a", {}}}} << "Project group number is empty";
        // Written out as "[C:1:a]", this would read back as number "C" with the name "1:a".
        QTest::newRow("colon in group number")
            << ZarnProject{"servo", {{"C:1", "a", {}}}} << "Project group number holds a colon";
        QTest::newRow("line break in group number") << ZarnProject{"servo", {{"1\n", "a", {}}}}
                                                    << "Project group number holds a line break";
        // The line break would split the header into two lines, neither of which is the header
        // that was meant.
        QTest::newRow("line break in group name")
            << ZarnProject{"servo", {{"1", "first\r\nsecond", {}}}}
            << "Project group name holds a line break";
        // Joined, "604" and "100" make the valid key 604100, which would read back as index 6041
        // and sub-index 00. The lengths therefore have to be checked field by field.
        QTest::newRow("index of three digits")
            << withRow({1, "604", "100", "0", "u"})
            << "Project row index is not four hexadecimal digits";
        QTest::newRow("index not hexadecimal")
            << withRow({1, "60G1", "00", "0", "u"})
            << "Project row index is not four hexadecimal digits";
        QTest::newRow("sub-index of one digit")
            << withRow({1, "6041", "0", "0", "u"})
            << "Project row sub-index is not two hexadecimal digits";
        // The reader would take "1" as the value and "5,u" as the unit tag, without an error.
        QTest::newRow("comma in value")
            << withRow({1, "6041", "00", "1,5", "u"}) << "Project row value holds a comma";
        QTest::newRow("line break in value")
            << withRow({1, "6041", "00", "1\n5", "u"}) << "Project row value holds a line break";
        QTest::newRow("line break in unit tag") << withRow({1, "6041", "00", "1", "[a]\n[b]"})
                                                << "Project row unit tag holds a line break";
        // The unit tag ends the line, and the reader trims lines, so the space would be lost.
        QTest::newRow("unit tag ending in a space") << withRow({1, "6041", "00", "1", "[a] "})
                                                    << "Project row unit tag ends in white space";
        // The CR would stand at the end of the line and be trimmed like a space, although inside a
        // value it is kept.
        QTest::newRow("unit tag ending in a CR") << withRow({1, "6041", "00", "1", "[a]\r"})
                                                 << "Project row unit tag ends in white space";
    }

    void writerRefusesWhatCouldNotBeReadBack() {
        QFETCH(ZarnProject, project);
        QFETCH(QString, message);
        // Stays as it is if the writer does not throw, so a project wrongly let through fails with
        // a readable text.
        QString refusal = QStringLiteral("(accepted)");
        try {
            project.encode();
        } catch (const FormatError& error) {
            refusal = error.message();
        }
        QCOMPARE(refusal, message);
    }

    void lineEndsAndByteOrderMarkDoNotChangeTheProject() {
        const QString canonical = withUpperCaseKeys(awkwardProject()).encode();
        QString lfOnly = canonical;
        lfOnly.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Adds a byte order mark in front and, at the end, an empty line and one of two spaces.
        // None of these may count as a row or cause an error.
        const QString marked = QChar(0xFEFF) + canonical + QStringLiteral("\r\n  \r\n");
        // Parsed projects are compared, not texts, since the texts differ on purpose.
        QCOMPARE(ZarnProject::parse(lfOnly), ZarnProject::parse(canonical));
        QCOMPARE(ZarnProject::parse(marked), ZarnProject::parse(canonical));
    }
};

// Provides main without a GUI application. The moc include must come after the class it describes.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_project_file.moc"
