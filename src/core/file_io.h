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
// program killed while saving leaves nothing behind; killed in the instant
// between naming and swapping, it leaves a hidden ".NAME.molvane-XXXXXX",
// which the next save of that file removes.
//
// A path that is a symbolic link replaces the file the link names and
// leaves the link in place, as editors do.
class FileReplacement {
public:
    // Opens the temporary; a place that cannot take the file (a missing or
    // read-only folder, a folder of that name) fails here, before any work.
    explicit FileReplacement(QString path);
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

    QString m_path;
    // The file actually replaced: `m_path`, or the file a link there names.
    QString m_target;
    // The unnamed temporary (Linux), or Qt's named one elsewhere.
    int m_handle = -1;
    int m_folder = -1;
    std::unique_ptr<QSaveFile> m_file;
};

// Replaces the file at `path` by `bytes`, whole or not at all.
void replaceFile(const QString& path, const QByteArray& bytes);

} // namespace fileio
