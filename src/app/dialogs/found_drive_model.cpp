/*
 * Presents found drives as a flat, read-only table with one row per entry in m_drives. Rows arrive
 * through append and leave together through clear, and both announce the change to attached views.
 * Header texts are looked up in the workbench state on each request, so that state must outlive
 * the model, and followLanguage has to be called after a language switch for views to ask again.
 */
#include "app/dialogs/found_drive_model.h"

#include "workbench/workbench_state.h"

namespace {

const QString kDash = QStringLiteral("—");

// Pads to eight digits; only the digits are upper-cased, so 0x1a2b becomes 0x00001A2B with a small
// x.
QString hexNumber(quint32 value) {
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(8, u'0').toUpper();
}

} // namespace

FoundDriveModel::FoundDriveModel(const WorkbenchState& state, QObject* parent)
    : QAbstractTableModel(parent), m_state(state), m_english(state.english()) {}

int FoundDriveModel::rowCount(const QModelIndex& parent) const {
    // Table cells have no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(m_drives.size());
}

int FoundDriveModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant FoundDriveModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_drives.size())
        return {};
    const FoundDrive& drive = m_drives.at(index.row());
    // The comparison relies on column order: everything up to baudColumn is right-aligned.
    if (role == Qt::TextAlignmentRole && index.column() <= baudColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case idColumn:
        return drive.id;
    case baudColumn:
        return drive.baudRate;
    case nameColumn:
        return drive.deviceName.value_or(kDash);
    case versionColumn:
        return drive.softwareVersion.value_or(kDash);
    case productColumn:
        // One dash stands for both values missing; a product code of 16 without a revision gives
        // "0x00000010 / —".
        if (!drive.productCode && !drive.revision)
            return kDash;
        return QStringLiteral("%1 / %2").arg(drive.productCode ? hexNumber(*drive.productCode)
                                                               : kDash,
                                             drive.revision ? hexNumber(*drive.revision) : kDash);
    }
    return {};
}

QVariant FoundDriveModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case idColumn:
        return QStringLiteral("ID");
    case baudColumn:
        return m_state.tr(QStringLiteral("Baud (bps)"), QStringLiteral("통신 속도"));
    case nameColumn:
        return m_state.tr(QStringLiteral("Device name"), QStringLiteral("장치 이름"));
    case versionColumn:
        return m_state.tr(QStringLiteral("Software version"), QStringLiteral("소프트웨어 버전"));
    case productColumn:
        return m_state.tr(QStringLiteral("Product code / revision"),
                          QStringLiteral("제품 코드 / 리비전"));
    }
    return {};
}

void FoundDriveModel::append(const FoundDrive& drive) {
    // First and last are both the old size: with three drives, the new row is 3.
    beginInsertRows({}, int(m_drives.size()), int(m_drives.size()));
    m_drives.append(drive);
    endInsertRows();
}

void FoundDriveModel::clear() {
    // A reset makes views drop their selection, so an empty model skips it.
    if (m_drives.isEmpty())
        return;
    beginResetModel();
    m_drives.clear();
    endResetModel();
}

void FoundDriveModel::followLanguage() {
    if (m_english == m_state.english())
        return;
    m_english = m_state.english();
    // Only the headers are announced, since no cell text depends on the language.
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}
