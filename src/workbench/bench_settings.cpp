/*
 * Keeps the user's choices for the bench in an INI file and checks them when they are read, so a
 * damaged or hand-edited entry comes back as unset, empty or the caller's default. Getters fetch
 * through raw(), pass the value to a checker and, in many cases, note the accepted value in
 * m_known. Setters do not check; they go through put(), which compares with m_known and writes to
 * disk only what differs. Lists and capture settings are written as text, the form their readers
 * expect.
 */
#include "workbench/bench_settings.h"

#include "drive/drive_scanner.h"
#include "workbench/monitor_setup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QString kLanguage = QStringLiteral("bench/language");
const QString kPort = QStringLiteral("connection/port");
const QString kBaud = QStringLiteral("connection/baudRate");
const QString kDriveId = QStringLiteral("connection/driveId");
const QString kProduct = QStringLiteral("bench/product");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kPlace = QStringLiteral("window/place");
const QString kRecent = QStringLiteral("projects/recent");
const QString kChannels = QStringLiteral("scope/channels");
const QString kOffsets = QStringLiteral("scope/offsets");
const QString kScales = QStringLiteral("scope/scales");
const QString kHidden = QStringLiteral("scope/hidden");

// Sets the length a stored channel list must have and the range of a channel number, 0 to 3.
constexpr int kChannelCount = 4;
// Longer than any port or product name; a longer text is not one of ours.
constexpr qsizetype kLongestName = 256;
// A saved window state is a few dozen bytes.
constexpr qsizetype kLargestGeometry = 4096;

QString folderKey(FileKind kind) {
    return QStringLiteral("folders/") + fileKindName(kind);
}

QString captureKey(const QString& name) {
    return QStringLiteral("scope/capture/") + name;
}

// One line of printable text: what a port or product name can be.
bool isName(const QString& text) {
    if (text.trimmed().isEmpty() || text.size() > kLongestName)
        return false;
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isPrint(); });
}

std::optional<qint64> wholeNumber(const QVariant& value, qint64 minimum, qint64 maximum) {
    bool ok = false;
    // Parsing goes through text because an INI file hands numbers back as text. " 42 " gives 42;
    // "12.5", "0x10" and a missing value give nothing.
    const qint64 number = value.toString().trimmed().toLongLong(&ok, 10);
    if (!ok || number < minimum || number > maximum)
        return std::nullopt;
    return number;
}

std::optional<double> realNumber(const QVariant& value, double minimum, double maximum) {
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < minimum || number > maximum)
        return std::nullopt;
    return number;
}

// An existing folder named by an absolute path.
QString existingFolder(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QString path = value.toString();
    if (path.isEmpty() || path.size() > 4096 || !QDir::isAbsolutePath(path))
        return QString();
    const QFileInfo info(path);
    // A folder that was deleted or is on a drive not mounted now counts as not stored.
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

bool samePath(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// How each capture setting of the monitor is checked, and the form its
// store keeps it in.
struct CaptureSetting {
    const char* name;
    // Returns the value in the type the capture setup keeps, or nothing when the stored value is
    // refused.
    std::function<std::optional<QVariant>(const QVariant&)> read;
};

// The number serves only as proof that the text is valid. The text itself is kept, so "0.10" stays
// "0.10" and is not rewritten as 0.1.
std::optional<QVariant> textOf(const std::optional<double>& number, const QVariant& stored) {
    if (!number)
        return std::nullopt;
    return QVariant(stored.toString().trimmed());
}

// Built once, on the first call. Both scopeSetup() and setScopeSetup() walk this table, so an
// entry added here is read and written, and a capture setting without an entry is neither.
const QList<CaptureSetting>& captureSettings() {
    static const QList<CaptureSetting> settings = {
        {scope::key::sampleInterval,
         [](const QVariant& v) { return textOf(realNumber(v, 0, 60000), v); }},
        {scope::key::sampleCount,
         [](const QVariant& v) -> std::optional<QVariant> {
             const auto n = wholeNumber(v, scope::kMinimumTarget, scope::kMaximumTarget);
             // Rebuilt from the number, so another spelling such as "0200" is kept as "200" when
             // it lies in the range.
             return n ? std::optional<QVariant>(QString::number(*n)) : std::nullopt;
         }},
        {scope::key::pretrigger,
         [](const QVariant& v) -> std::optional<QVariant> {
             const auto n = wholeNumber(v, 0, scope::kMaximumTarget);
             return n ? std::optional<QVariant>(QString::number(*n)) : std::nullopt;
         }},
        {scope::key::triggerLevel,
         [](const QVariant& v) { return textOf(realNumber(v, -1e12, 1e12), v); }},
        {scope::key::hysteresis,
         [](const QVariant& v) { return textOf(realNumber(v, 0, 1e12), v); }},
        {scope::key::triggerMode,
         [](const QVariant& v) -> std::optional<QVariant> {
             // The match is exact: neither blanks nor another letter case are forgiven, unlike the
             // numbers above, which are trimmed first.
             if (!scope::kModeValues.contains(v.toString()))
                 return std::nullopt;
             return QVariant(v.toString());
         }},
        {scope::key::triggerEdge,
         [](const QVariant& v) -> std::optional<QVariant> {
             if (!scope::kEdgeValues.contains(v.toString()))
                 return std::nullopt;
             return QVariant(v.toString());
         }},
        {scope::key::triggerSource,
         [](const QVariant& v) -> std::optional<QVariant> {
             const auto n = wholeNumber(v, 0, kChannelCount - 1);
             return n ? std::optional<QVariant>(int(*n)) : std::nullopt;
         }},
        {scope::key::alarmCapture,
         [](const QVariant& v) -> std::optional<QVariant> {
             const QString text = v.toString();
             if (text != QLatin1String("true") && text != QLatin1String("false"))
                 return std::nullopt;
             // Kept as a bool; its toString() gives "true" or "false" again when written, which is
             // what the test above accepts.
             return QVariant(text == QLatin1String("true"));
         }},
        {scope::key::alarmFolder,
         [](const QVariant& v) -> std::optional<QVariant> {
             const QString folder = existingFolder(v);
             return folder.isEmpty() ? std::nullopt : std::optional<QVariant>(folder);
         }},
    };
    return settings;
}

// A stored list of exactly four entries; anything else is not a channel list.
QStringList fourEntries(const QVariant& value) {
    // A shorter or longer list comes back empty, so the loops over it in scopeSetup() do not run
    // and the defaults stay.
    if (value.typeId() != QMetaType::QStringList)
        return {};
    const QStringList list = value.toStringList();
    return list.size() == kChannelCount ? list : QStringList();
}

bool isObjectKey(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    return pattern.match(key).hasMatch();
}

QStringList numberTexts(const QList<double>& numbers) {
    QStringList texts;
    for (const double number : numbers)
        texts.append(QString::number(number, 'g', 17));
    return texts;
}

} // namespace

BenchSettings::BenchSettings(const QString& path) : m_settings(path, QSettings::IniFormat) {}

QString BenchSettings::userPath() {
    // QSettings' own choice of place for the user's settings of an
    // organisation and program, in INI form on every platform.
    const QSettings place(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Molvane"),
                          QStringLiteral("Molvane"));
    return place.fileName();
}

QVariant BenchSettings::raw(const QString& key) const {
    // A key that is not in the file gives an invalid value, which the checks in the getters
    // refuse, so absent and malformed entries end the same way.
    return m_settings.value(key);
}

void BenchSettings::put(const QString& key, const QVariant& value) {
    const auto known = m_known.constFind(key);
    // Works only if a getter notes the same type its setter passes: baudRate() notes an int and
    // setBaudRate() puts an int, so choosing the rate already stored does not touch the disk.
    if (known != m_known.constEnd() && *known == value)
        return;
    m_known.insert(key, value);
    m_settings.setValue(key, value);
    // At once: the program may be killed, or crash, before it closes.
    m_settings.sync();
}

std::optional<bool> BenchSettings::english() const {
    const QString language = raw(kLanguage).toString();
    // Nothing stored, or any other language, leaves the choice to the caller instead of counting
    // as Korean.
    if (language != QLatin1String("en") && language != QLatin1String("ko"))
        return std::nullopt;
    m_known.insert(kLanguage, language);
    return language == QLatin1String("en");
}

std::optional<QString> BenchSettings::portName() const {
    const QVariant value = raw(kPort);
    // The type is checked first because a value with an unquoted comma reads back from an INI file
    // as a list, not as one text.
    if (value.typeId() != QMetaType::QString || !isName(value.toString()))
        return std::nullopt;
    m_known.insert(kPort, value.toString());
    return value.toString();
}

std::optional<int> BenchSettings::baudRate() const {
    // Only a rate the connection dialog offers: another would show as none
    // chosen there.
    const auto baud = wholeNumber(raw(kBaud), 0, std::numeric_limits<int>::max());
    if (!baud || !driveBaudRates().contains(int(*baud)))
        return std::nullopt;
    m_known.insert(kBaud, int(*baud));
    return int(*baud);
}

std::optional<int> BenchSettings::driveId() const {
    const auto id = wholeNumber(raw(kDriveId), 0, 255);
    if (!id)
        return std::nullopt;
    m_known.insert(kDriveId, int(*id));
    return int(*id);
}

std::optional<QString> BenchSettings::product() const {
    const QVariant value = raw(kProduct);
    if (value.typeId() != QMetaType::QString || !isName(value.toString()))
        return std::nullopt;
    m_known.insert(kProduct, value.toString());
    return value.toString();
}

QByteArray BenchSettings::windowGeometry() const {
    const QVariant value = raw(kGeometry);
    // Only a true byte array is accepted, not plain text. An empty result means absent or refused
    // alike.
    if (value.typeId() != QMetaType::QByteArray || value.toByteArray().size() > kLargestGeometry)
        return QByteArray();
    m_known.insert(kGeometry, value.toByteArray());
    return value.toByteArray();
}

std::optional<QRect> BenchSettings::windowPlace() const {
    // The four-entry check made for channels fits here too, since a place is x, y, width and
    // height.
    const QStringList numbers = fourEntries(raw(kPlace));
    if (numbers.isEmpty())
        return std::nullopt;
    // Left and top may be negative, as on a monitor to the left of or above the main one; width
    // and height must be at least 1.
    const auto x = wholeNumber(numbers.at(0), -kFarthestPixel, kFarthestPixel);
    const auto y = wholeNumber(numbers.at(1), -kFarthestPixel, kFarthestPixel);
    const auto width = wholeNumber(numbers.at(2), 1, kFarthestPixel);
    const auto height = wholeNumber(numbers.at(3), 1, kFarthestPixel);
    // One bad number discards the whole place, because a rectangle mixed from stored and made-up
    // parts would be meaningless.
    if (!x || !y || !width || !height)
        return std::nullopt;
    m_known.insert(kPlace, numbers);
    return QRect(int(*x), int(*y), int(*width), int(*height));
}

QString BenchSettings::folder(FileKind kind) const {
    if (kind == FileKind::other)
        return QString();
    // Not noted in m_known, so the first setFolder() for a kind writes even when the folder is
    // unchanged.
    return existingFolder(raw(folderKey(kind)));
}

// Keeps the order given and the first of any duplicates, up to kRecentProjects entries. Whether a
// project still exists is not checked, so one on a disconnected drive stays in the list.
QStringList BenchSettings::cleanProjects(const QStringList& paths) {
    QStringList clean;
    for (const QString& path : paths) {
        if (path.isEmpty() || path.size() > 4096 || !QDir::isAbsolutePath(path))
            continue;
        // Cleaned before comparing, so "/a/../b/x" and "/b/x" count as one project.
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (std::any_of(clean.cbegin(), clean.cend(),
                        [&](const QString& kept) { return samePath(kept, absolute); }))
            continue;
        clean.append(absolute);
        if (clean.size() == kRecentProjects)
            break;
    }
    return clean;
}

QStringList BenchSettings::recentProjects() const {
    const QVariant value = raw(kRecent);
    // One entry reads back from the file as a plain text.
    QStringList stored;
    if (value.typeId() == QMetaType::QStringList)
        stored = value.toStringList();
    else if (value.typeId() == QMetaType::QString)
        stored = QStringList{value.toString()};
    const QStringList clean = cleanProjects(stored);
    // The cleaned list is noted, in the form setRecentProjects() puts, so reopening the project
    // already on top writes nothing.
    m_known.insert(kRecent, clean);
    return clean;
}

// Each stored part replaces its default on its own. With scales "2,abc,1,1" only the second keeps
// its default, provided the others are within the limits.
ScopeSetup BenchSettings::scopeSetup(ScopeSetup defaults) const {
    ScopeSetup setup = std::move(defaults);
    const QStringList channels = fourEntries(raw(kChannels));
    for (qsizetype i = 0; i < channels.size() && i < setup.channels.size(); ++i) {
        // Upper-casing gives a key one spelling, whichever way it was typed in the file.
        if (isObjectKey(channels.at(i)))
            setup.channels[i] = channels.at(i).toUpper();
    }
    const QStringList offsets = fourEntries(raw(kOffsets));
    for (qsizetype i = 0; i < offsets.size() && i < setup.offsets.size(); ++i) {
        if (const auto offset = realNumber(offsets.at(i), -kLargestOffset, kLargestOffset))
            setup.offsets[i] = *offset;
    }
    const QStringList scales = fourEntries(raw(kScales));
    for (qsizetype i = 0; i < scales.size() && i < setup.scales.size(); ++i) {
        if (const auto scale = realNumber(scales.at(i), kSmallestScale, kLargestScale))
            setup.scales[i] = *scale;
    }
    // A list of channel numbers: an empty list is stored as none hidden.
    const QVariant hidden = raw(kHidden);
    if (hidden.typeId() == QMetaType::QStringList || hidden.typeId() == QMetaType::QString) {
        QSet<int> numbers;
        bool good = true;
        const QStringList entries = hidden.typeId() == QMetaType::QStringList
                                        ? hidden.toStringList()
                                        : QStringList{hidden.toString()};
        for (const QString& entry : entries) {
            // A lone empty text means that no channel is hidden; without this it would fail as a
            // number and bring the default back.
            if (entry.isEmpty() && entries.size() == 1)
                continue;
            const auto channel = wholeNumber(entry, 0, kChannelCount - 1);
            // Unlike the lists above, one bad entry rejects them all: "1,3" hides channels 1 and
            // 3, while "1,7" leaves the default set.
            if (!channel) {
                good = false;
                break;
            }
            numbers.insert(int(*channel));
        }
        if (good)
            setup.hidden = numbers;
    }
    for (const CaptureSetting& setting : captureSettings()) {
        const QString name = QLatin1String(setting.name);
        const QVariant stored = raw(captureKey(name));
        // Only text is accepted, which is why setScopeSetup() converts each value before storing
        // it.
        if (!stored.isValid() || stored.typeId() != QMetaType::QString)
            continue;
        if (const std::optional<QVariant> value = setting.read(stored))
            setup.capture.insert(name, *value);
    }
    return setup;
}

void BenchSettings::setEnglish(bool english) {
    put(kLanguage, english ? QStringLiteral("en") : QStringLiteral("ko"));
}

void BenchSettings::setPortName(const QString& port) {
    put(kPort, port);
}

void BenchSettings::setBaudRate(int baud) {
    put(kBaud, baud);
}

void BenchSettings::setDriveId(int id) {
    put(kDriveId, id);
}

void BenchSettings::setProduct(const QString& product) {
    put(kProduct, product);
}

void BenchSettings::setWindowGeometry(const QByteArray& geometry, const QRect& place) {
    put(kGeometry, geometry);
    // Written as text so that windowPlace() finds the same list whether it comes from memory or
    // from the file.
    put(kPlace, QStringList{QString::number(place.x()), QString::number(place.y()),
                            QString::number(place.width()), QString::number(place.height())});
}

void BenchSettings::setFolder(FileKind kind, const QString& folder) {
    // An empty folder leaves the stored one in place rather than erasing it.
    if (kind == FileKind::other || folder.isEmpty())
        return;
    put(folderKey(kind), QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

void BenchSettings::setScopeSetup(const ScopeSetup& setup) {
    put(kChannels, setup.channels);
    put(kOffsets, numberTexts(setup.offsets));
    put(kScales, numberTexts(setup.scales));
    QList<int> hidden = setup.hidden.values();
    // A QSet has no fixed order. Sorting makes {3, 0} and {0, 3} the same list, so put() can see
    // that nothing changed.
    std::sort(hidden.begin(), hidden.end());
    QStringList hiddenTexts;
    for (const int channel : hidden)
        hiddenTexts.append(QString::number(channel));
    put(kHidden, hiddenTexts);
    for (const CaptureSetting& setting : captureSettings()) {
        const QString name = QLatin1String(setting.name);
        const auto value = setup.capture.constFind(name);
        // Written as text: the file keeps every value in one form, and the
        // check on reading decides what it may be.
        if (value != setup.capture.constEnd())
            put(captureKey(name), value->toString());
    }
}

void BenchSettings::addRecentProject(const QString& path) {
    QStringList projects = recentProjects();
    // Cleaning keeps the first of two equal paths, so adding C to A, B, C gives C, A, B, C and
    // then C, A, B: the project moves to the top.
    projects.prepend(path);
    setRecentProjects(projects);
}

void BenchSettings::removeRecentProject(const QString& path) {
    QStringList projects = recentProjects();
    // Brought to the same form as the kept entries; otherwise a path spelled differently would not
    // match and would stay listed.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    projects.removeIf([&](const QString& kept) { return samePath(kept, absolute); });
    setRecentProjects(projects);
}

void BenchSettings::setRecentProjects(const QStringList& paths) {
    put(kRecent, cleanProjects(paths));
}
