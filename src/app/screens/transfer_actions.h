#pragma once

#include "catalog/drive_parameter.h"

#include <QList>

#include <utility>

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

    // One job at a time: while a Read or Write runs, nothing else may change
    // the list it works through.
    bool busy() const { return m_busy; }
    // Objects done and objects in the running job.
    std::pair<qsizetype, qsizetype> progress() const { return {m_done, m_total}; }
    // Ends the running job before its next object.
    void cancel();

    // Loads a parameter list (write tab) or a mapping file (read tab) chosen
    // by the user; replaces the transfer set only when the whole file reads.
    QCoro::Task<void> importParameters(bool writeTab, QWidget* parent);
    QCoro::Task<void> write();
    QCoro::Task<void> read();
    QCoro::Task<void> saveInEeprom();
    QCoro::Task<void> saveToFile(QWidget* parent);

private:
    class Job;

    void reportProcessed(qsizetype count);
    // Refuses to start while another job runs.
    void requireIdle() const;
    // Says how far a cancelled job got; true when it was cancelled.
    bool reportCancelled();

    WorkbenchState& m_state;
    bool m_busy = false;
    bool m_cancelled = false;
    qsizetype m_done = 0;
    qsizetype m_total = 0;
};
