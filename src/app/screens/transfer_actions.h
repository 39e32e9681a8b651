#pragma once

#include "catalog/drive_parameter.h"

#include <QList>

#include <qcoro/qcorotask.h>

class QWidget;
class WorkbenchState;

// What the parameter transfer screen does, apart from drawing: the objects
// it works on, loading a parameter list or a mapping file, writing and
// reading them, and saving what was read as a parameter list.
class TransferActions {
public:
    explicit TransferActions(WorkbenchState& state);

    // The catalog objects of the transfer keys, in order; unknown keys left out.
    QList<DriveParameter> objects() const;
    // Writable objects that have a value to write.
    QList<DriveParameter> writeSet() const;
    // Readable objects.
    QList<DriveParameter> readSet() const;

    bool canWrite() const;
    bool canRead() const;
    bool canSaveInEeprom() const;

    // Loads a parameter list (write tab) or a mapping file (read tab) chosen
    // by the user; replaces the transfer set only when the whole file reads.
    QCoro::Task<void> importParameters(bool writeTab, QWidget* parent);
    QCoro::Task<void> write();
    QCoro::Task<void> read();
    QCoro::Task<void> saveInEeprom();
    QCoro::Task<void> saveToFile(QWidget* parent);

private:
    void reportProcessed(qsizetype count);

    WorkbenchState& m_state;
};
