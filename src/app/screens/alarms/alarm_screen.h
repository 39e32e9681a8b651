#pragma once

#include "app/screens/work_screen.h"
#include "catalog/alarm_dictionary.h"

#include <QAbstractTableModel>
#include <QJsonArray>
#include <QList>
#include <QStringList>

class LegacyButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTableView;

// The product's alarm dictionary as the alarm table shows it: the rows of
// the dictionary that the search lets through, columns "N", "Code", the name
// and whether a reset clears it. Cells are made when the view asks for them,
// so only the rows in sight cost anything.
class AlarmTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Positions in a dictionary row.
    using enum AlarmDictionary::Position;

    explicit AlarmTableModel(QObject* parent = nullptr);

    // The dictionary: every row as texts, the heading row included (it is
    // never shown). Resets the model.
    void setDictionary(QList<QStringList> rows);
    const QList<QStringList>& dictionary() const { return m_rows; }
    // The dictionary rows shown, in order; resets the model only when they
    // differ from those shown now.
    void setShownRows(const QList<int>& rows);
    const QList<int>& shownRows() const { return m_shown; }
    // Switches the name and reset columns and the headings to the other
    // language without a reset: the rows stay the same.
    void setEnglish(bool english);

    // The dictionary row shown at a table row, or -1.
    int dictionaryRow(int tableRow) const;
    // One cell of a dictionary row as text; empty when the row is short.
    QString text(int dictionaryRow, int position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<QStringList> m_rows;
    QList<int> m_shown;
    bool m_english = false;
};

// The alarm screen: the current alarm code and its reset, the searchable
// alarm dictionary, and tabs with the cause and remedy of the chosen alarm,
// the alarm history and the controller's log. It keeps nothing of its own:
// the search text and the chosen alarm live in the workbench state, so they
// outlive the screen and follow the language.
class AlarmScreen : public WorkScreen {
    Q_OBJECT

public:
    static constexpr const char* kSelectionKey = "error";

    explicit AlarmScreen(WorkbenchState& state, QWidget* parent = nullptr);
    void refresh() override;
    // Reads the drive's alarm code; a new code joins the alarm history.
    QCoro::Task<void> readFromDrive() override;

    // The current code as the tool row shows it: "0x" and at least four
    // lower-case hexadecimal digits.
    static QString codeText(qint64 code);

    // The chosen dictionary row, or -1.
    int selectedRow() const;
    // Makes a dictionary row the chosen alarm.
    void select(int dictionaryRow);

    AlarmTableModel* model() const { return m_model; }

private:
    void buildToolRow(QWidget* row);
    QWidget* buildTabs();
    void retranslate();
    void refreshDictionary();
    void refreshDiagnosis();
    void refreshHistory();
    void refreshLog();

    LegacyButton* m_resetButton;
    QLabel* m_codeLabel;
    QLineEdit* m_codeField;
    QLineEdit* m_searchField;
    QTableView* m_table;
    AlarmTableModel* m_model;
    QTabWidget* m_tabs;
    QLabel* m_causeHeading;
    QLabel* m_causeText;
    QLabel* m_remedyHeading;
    QLabel* m_remedyText;
    QPlainTextEdit* m_history;
    QPlainTextEdit* m_log;

    // What the widgets show now, so that a refresh touches only what changed.
    bool m_translated = false;
    bool m_english = false;
    QJsonArray m_errors;
    bool m_dictionaryRead = false;
    QString m_search;
    QStringList m_historyShown;
    QStringList m_logShown;
};
