#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

// Reading and replacing whole files, the way every reader and writer of the
// program does it, so that a full disk, a folder where a file was expected or
// a device file behave the same everywhere.
namespace fileio {

// What a data file the user opens may hold at most: larger is not one of
// ours, and reading it whole would freeze the window.
inline constexpr qint64 kMaximumTextFileSize = 16 * 1024 * 1024;

// The whole of a regular file no larger than `limit` bytes. Anything else
// (a folder, a device, a file too large, a read error) is a FileError
// "Cannot read PATH: reason", judged before the contents are read.
QByteArray readFile(const QString& path, qint64 limit = kMaximumTextFileSize);

// A file being replaced: its new bytes go to a temporary beside it, and only
// commit() puts them in its place. Until then, and after any failure, the
// old file stays as it was. Failures are FileError "Cannot write PATH:
// reason".
//
// Every write goes straight to the system and is checked, and commit() has
// the data on the disk before it swaps the files: QSaveFile::commit() alone
// reports success when the data it still buffers cannot be written, and a
// full disk then leaves an empty file where the old one was.
//
// On Linux the temporary has no name until the moment of the swap, so a
// program killed while saving leaves nothing behind. Where the file system
// has no unnamed files (FAT sticks, network shares), the temporary is a
// hidden ".NAME.molvane-XXXXXX" beside the file, made only at commit(), when
// every byte is at hand, and swapped in at once. A program killed in that
// instant (or between naming an unnamed one and swapping it) leaves one
// behind: the next save of that file removes it, and so does
// removeLeftTemporaries() for a whole folder.
//
// Only a regular file is replaced: a device, a pipe or a socket at the path
// is refused ("not a regular file") and left as it is.
//
// A path that is a symbolic link replaces the file the link names and
// leaves the link in place, as editors do.
class FileReplacement {
public:
    // Which temporary a save may use.
    enum class Temporary {
        unnamedWherePossible,
        // Always a named one, as on file systems without unnamed files.
        named,
    };

    // Checks the place; a place that cannot take the file (a missing or
    // read-only folder, a folder or a device of that name) fails here,
    // before any work.
    explicit FileReplacement(QString path, Temporary temporary = Temporary::unnamedWherePossible);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void write(const QByteArray& bytes);
    void commit();

    const QString& path() const { return m_path; }

private:
    [[noreturn]] void fail(const QString& reason) const;
    [[noreturn]] void failWithSystemError() const;
    void discard();
    // Refuses a target that is there and is not a regular file.
    void requireRegularTarget() const;
#ifndef Q_OS_WIN
    // Just before the new file takes the old one's place: the target checked
    // again (dropping everything when it fails) and a killed save's
    // temporaries removed.
    void prepareSwap();
    void commitNamed();
#endif

    QString m_path;
    // The file actually replaced: `m_path`, or the file a link there names.
    QString m_target;
    // The unnamed temporary (Linux), or Qt's named one on Windows.
    int m_handle = -1;
    int m_folder = -1;
    std::unique_ptr<QSaveFile> m_file;
    // Without an unnamed temporary: the bytes, held until commit().
    bool m_named = false;
    bool m_open = true;
    QByteArray m_pending;
};

// Replaces the file at `path` by `bytes`, whole or not at all.
void replaceFile(
    const QString& path, const QByteArray& bytes,
    FileReplacement::Temporary temporary = FileReplacement::Temporary::unnamedWherePossible);

// Removes the hidden temporaries a killed save left in `folder`; only names
// this program makes are touched. Gives how many went.
int removeLeftTemporaries(const QString& folder);

} // namespace fileio
