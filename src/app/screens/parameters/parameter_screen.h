#pragma once

#include "app/screens/work_screen.h"
#include "catalog/drive_parameter.h"
#include "workbench/routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class CellTableView;
class GroupEntry;
class LegacyButton;
class ObjectTableModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// The parameter screen ("Parameter_form") and the object dictionary
// ("ObjDictionary"): the product's objects in one table with their last known
// values, a live search, Read for every shown object, and the description of
// the selected one. The parameter screen adds the group panel (the product's
// groups and the user's own), the "Set Value" column and editing.
class ParameterScreen : public WorkScreen {
    Q_OBJECT

public:
    ParameterScreen(WorkbenchState& state, QString route, QWidget* parent = nullptr);

    void refresh() override;
    // Reads every shown object the drive lets read, as Read does.
    QCoro::Task<void> readFromDrive() override;

    const QString& route() const { return m_route; }
    bool isParameterScreen() const { return m_route == routes::parameters; }
    ObjectTableModel* model() const { return m_model; }
    CellTableView* table() const { return m_table; }

private:
    // What the shown objects depend on; they are worked out again only when
    // it changes, not on every change of the drive's values.
    struct Filter {
        QString product;
        const void* objects = nullptr;
        QString group;
        QList<std::pair<QString, QStringList>> customGroups;
        QString search;
        bool operator==(const Filter&) const = default;
    };

    QWidget* buildToolRow();
    QWidget* buildGroupPanel();
    void refreshTexts();
    void refreshGroups();
    void refreshSelection();
    void refreshDescription();

    void takeSelection();
    void tapped(const QModelIndex& index);
    void doubleTapped(const QModelIndex& index);
    void read();
    void createGroup();
    void addObject();
    void deleteFromGroup();
    void edit(const DriveParameter& object);
    bool customGroupSelected() const;

    QString m_route;
    Filter m_filter;
    bool m_filtered = false;
    QList<DriveParameter> m_shown;
    bool m_anyReadable = false;
    bool m_english = false;
    bool m_textsSet = false;
    bool m_syncingSelection = false;
    bool m_editing = false;

    QLineEdit* m_search = nullptr;
    LegacyButton* m_searchButton = nullptr;
    LegacyButton* m_readButton = nullptr;
    LegacyButton* m_createButton = nullptr;
    LegacyButton* m_addButton = nullptr;
    LegacyButton* m_deleteButton = nullptr;
    QLabel* m_count = nullptr;

    QLabel* m_productHeading = nullptr;
    QLabel* m_customHeading = nullptr;
    QVBoxLayout* m_productEntries = nullptr;
    QVBoxLayout* m_customEntries = nullptr;
    QList<GroupEntry*> m_productGroupEntries;
    QList<GroupEntry*> m_customGroupEntries;
    QStringList m_productGroupSignature;
    QStringList m_customGroupSignature;

    ObjectTableModel* m_model = nullptr;
    CellTableView* m_table = nullptr;
    QPlainTextEdit* m_description = nullptr;
};
