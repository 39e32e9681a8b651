#pragma once

#include "catalog/drive_parameter.h"
#include "drive/parameter_compare.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class WorkbenchState;

// What the last comparison found for one object of the transfer list.
struct ComparedValue {
    // readBackDiffers: written and acknowledged, yet the drive holds another
    // value (it clamped it, or keeps it locked). writeRefused: the drive
    // refused the write; `actual` is what it holds, `refusal` why.
    enum class State { same, differs, notRead, readBackDiffers, writeRefused };
    State state = State::notRead;
    // The value the list gave when it was compared.
    qint64 expected = 0;
    // The drive's value, or why it could not be read.
    std::optional<qint64> actual;
    QString failure;
    // Why the drive refused the write, for a refused one.
    QString refusal;
    // The connection it was read on.
    quint64 connection = 0;

    // Differs from the list, whether found by Compare or by a write's read-back.
    bool differs() const {
        return state == State::differs || state == State::readBackDiffers ||
               (state == State::writeRefused && actual != expected);
    }
};

// The parameter transfer session: what the transfer screen does, apart from
// drawing and asking for files: the objects
// it works on, loading a parameter list or a mapping file, writing and
// reading them, saving what was read as a parameter list, and comparing the
// list with the drive.
class TransferSession {
public:
    explicit TransferSession(WorkbenchState& state);

    // The objects of the list, in order, and the values a loaded list or a
    // Read gave them.
    QStringList keys;
    QMap<QString, qint64> values;

    // The catalog objects of the transfer keys, in order; unknown keys left out.
    QList<DriveParameter> objects() const;
    // Writable objects that have a value to write.
    QList<DriveParameter> writeSet() const;
    // Readable objects.
    QList<DriveParameter> readSet() const;

    // The list's values to compare with the drive: every transfer object
    // that has one, a key listed twice once, with its later value.
    ParameterCompare::Entries compareEntries() const;
    // What the last comparison or read-back found for the object, while it
    // still stands: the list still gives the value compared, and no other
    // connection has begun since.
    std::optional<ComparedValue> compared(const QString& key) const;
    struct CompareCounts {
        qsizetype listed = 0;
        qsizetype compared = 0;
        qsizetype same = 0;
        qsizetype differ = 0;
        qsizetype unread = 0;
    };
    CompareCounts compareCounts() const;
    // "N of M objects match, D differ", or that nothing was compared yet.
    QString compareSummary() const;

    bool canWrite() const;
    bool canRead() const;
    bool canSaveInEeprom() const;
    bool canCompare() const;
    // Some object of this connection's last comparison differs and can be written.
    bool canWriteDifferences() const;

    // One job at a time: while a Read or Write runs, nothing else may change
    // the list it works through.
    bool busy() const { return m_busy; }
    // Refuses, with a message, while a job runs.
    void requireIdle() const;
    // Objects done and objects in the running job's present step.
    std::pair<qsizetype, qsizetype> progress() const { return {m_done, m_total}; }
    // The running job's present step: a write reads back what it wrote.
    enum class Step { reading, writing, comparing, readingBack };
    Step step() const { return m_step; }
    // Ends the running job before its next object.
    void cancel();

    // Takes in a parameter list (write tab) or a mapping file (read tab), as
    // read from the named file; replaces the transfer set only when the whole
    // file reads, and throws naming the file otherwise.
    void importText(bool writeTab, const QString& text, const QString& fileName);
    // Writes the write set, then reads back what it wrote and marks the
    // objects whose read-back differs.
    QCoro::Task<void> write();
    QCoro::Task<void> read();
    // Reads every object of the list from the drive and compares it.
    QCoro::Task<void> compare();
    // Writes only the objects the last comparison found different, then
    // reads them back.
    QCoro::Task<void> writeDifferences();
    QCoro::Task<void> saveInEeprom();
    // The transfer objects as a parameter list: the values read or loaded,
    // else the drive's last known ones; a value never known is saved
    // switched off. `unknown`, when given, receives how many.
    QString listText(qsizetype* unknown = nullptr) const;
    // Says the list was saved under this name, and how many rows went off.
    void reportListSaved(const QString& name, qsizetype unknown);

private:
    class Job;

    void reportProcessed(qsizetype count);
    // Checks every entry, then writes them one by one under one binding,
    // then reads them back; `processed` is the count the message names.
    QCoro::Task<void> writeAndReadBack(ParameterCompare::Entries entries, qsizetype processed);
    // Compares and keeps what it finds, object by object as it comes.
    // `refusedWrites`: the objects whose write the drive refused, with why.
    QCoro::Task<ParameterCompare::Result> compareKeeping(ParameterCompare::Entries entries,
                                                         bool readBack, Job& job,
                                                         QMap<QString, QString> refusedWrites = {});
    // Reads the objects that the unit formulas of the listed objects refer
    // to and that are not known yet, so that values can show in their units.
    QCoro::Task<void> readUnitReferences(ParameterCompare::Entries entries);
    // Says how far a cancelled job got; true when it was cancelled.
    bool reportCancelled();

    WorkbenchState& m_state;
    bool m_busy = false;
    bool m_cancelled = false;
    qsizetype m_done = 0;
    qsizetype m_total = 0;
    Step m_step = Step::reading;
    // By object key; see compared().
    QMap<QString, ComparedValue> m_compared;
};
