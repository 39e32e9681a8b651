#pragma once

#include "workbench/file_kind.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The waveform monitor's channel setup and capture settings, as the bench
// remembers them.
struct ScopeSetup {
    QStringList channels;  // four object keys
    QList<double> offsets; // four
    QList<double> scales;  // four
    QSet<int> hidden;      // channel numbers 0-3
    // The capture settings the monitor keeps in its store, by their store
    // names ("smp_c_tb", "triggerEdge", ...), as the store holds them.
    QVariantMap capture;

    bool operator==(const ScopeSetup&) const = default;
};

// What the workbench remembers between runs: the language, the connection
// choices, the product, the window's place, the last folder of each kind of
// file, the monitor's setup and the recent projects. Kept in an INI file at
// a path given by whoever makes it: the program uses the user's usual place,
// tests a temporary one.
//
// The file is outside input: someone may have edited it, or an older program
// written it. Every value is checked when it is read, and one that does not
// check out reads as not stored, so the caller keeps its default.
//
// A setter writes the file at once when the value differs from the one last
// read or written, so that a crash loses nothing and an unchanged value
// costs no write.
class BenchSettings {
public:
    static constexpr int kRecentProjects = 8;

    explicit BenchSettings(const QString& path);

    // Where the program keeps them for the user: "Molvane/Molvane.ini" in the
    // user's configuration folder (~/.config on Linux, %APPDATA% on Windows).
    static QString userPath();
    QString path() const { return m_settings.fileName(); }

    // --- reading (each none, or empty, when nothing usable is stored) ---------
    std::optional<bool> english() const;
    std::optional<QString> portName() const;
    std::optional<int> baudRate() const;
    std::optional<int> driveId() const;
    // The product kind as stored; whether the catalog has it is for the
    // caller to find out.
    std::optional<QString> product() const;
    // The window as Qt saves it, and the rectangle its normal (not maximised)
    // frame stood at, by which the caller judges whether it still fits a
    // screen: Qt's own restore squeezes any rectangle onto one.
    QByteArray windowGeometry() const;
    std::optional<QRect> windowPlace() const;
    // The folder last used for this kind of file, when it still exists.
    QString folder(FileKind kind) const;
    // Most recent first, at most kRecentProjects, each once. Files that have
    // gone are still listed: the caller drops them when it looks.
    QStringList recentProjects() const;
    // `defaults` with every stored entry that checks out put in its place.
    ScopeSetup scopeSetup(ScopeSetup defaults) const;

    // --- writing ----------------------------------------------------------------
    void setEnglish(bool english);
    void setPortName(const QString& port);
    void setBaudRate(int baud);
    void setDriveId(int id);
    void setProduct(const QString& product);
    void setWindowGeometry(const QByteArray& geometry, const QRect& place);
    // Remembers the folder of a chosen file (or a chosen folder itself).
    void setFolder(FileKind kind, const QString& folder);
    void setScopeSetup(const ScopeSetup& setup);
    // Puts a project first in the recent list.
    void addRecentProject(const QString& path);
    void removeRecentProject(const QString& path);
    void setRecentProjects(const QStringList& paths);

    // Limits of what reads back as a value of each kind.
    static constexpr double kLargestOffset = 1000;
    static constexpr double kSmallestScale = 0.01;
    static constexpr double kLargestScale = 100;
    // Beyond any desktop, however many screens it spans.
    static constexpr int kFarthestPixel = 100000;

private:
    QVariant raw(const QString& key) const;
    // Writes a value unless it is the one last read or written under the key.
    void put(const QString& key, const QVariant& value);
    // The paths as the recent list keeps them: absolute, clean, each once,
    // at most kRecentProjects.
    static QStringList cleanProjects(const QStringList& paths);

    mutable QSettings m_settings;
    // What each key held when last read or written, as it was handed over.
    mutable QVariantMap m_known;
};
