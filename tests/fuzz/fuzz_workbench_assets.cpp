// The window's two description files, the forms (assets/ui/ui.json) and the
// homing table (assets/data/homing.json), as the workbench loads them at
// start. Nothing interprets their records yet beyond the load itself, so the
// load is what is fuzzed: each input is tried as either file. The load never
// throws; it either succeeds, having taken exactly the text's JSON object
// (and only from valid UTF-8), or keeps loading and says "Load failed: ".
#include "fuzz_event_loop.h"
#include "workbench/workbench_state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

const QByteArray kForms = "{\"forms\": {}}";
const QByteArray kHoming = "{}";
const QByteArray kCatalog = "{\"products\": {\"servo\": {\"objects\": []}}}";

QTemporaryDir* dataFolder() {
    static QTemporaryDir* folder = [] {
        auto* made = new QTemporaryDir;
        if (!made->isValid() || !QDir(made->path()).mkpath(QStringLiteral("assets/ui")) ||
            !QDir(made->path()).mkpath(QStringLiteral("assets/data")))
            fuzzFail("no folder for the data files");
        return made;
    }();
    return folder;
}

void put(const QString& relativePath, const QByteArray& bytes) {
    QFile file(QDir(dataFolder()->path()).filePath(relativePath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size())
        fuzzFail("cannot write a data file");
}

void load(const QByteArray& forms, const QByteArray& homing, bool fuzzedIsForms,
          const QByteArray& fuzzed) {
    put(QStringLiteral("assets/ui/ui.json"), forms);
    put(QStringLiteral("assets/data/homing.json"), homing);

    WorkbenchState state(dataFolder()->path());
    const FuzzOutcome<bool> outcome = fuzzRun(state.load());
    fuzzCheck(outcome.value.has_value(), "the load threw");

    if (state.loading) {
        fuzzCheck(state.status.startsWith(QStringLiteral("Load failed: ")) &&
                      state.status.size() > 13,
                  "a failed load without its reason");
        return;
    }
    fuzzCheck(state.status.isEmpty(), "a status after a good load");
    // What was taken is the text's own object, and the text was UTF-8: a
    // broken byte never loads as a replacement character.
    fuzzCheck(fuzzStrictText(fuzzed).has_value(), "loaded bytes that are not UTF-8");
    const QJsonObject object = QJsonDocument::fromJson(fuzzed).object();
    if (fuzzedIsForms)
        fuzzCheck(state.forms == object.value(QStringLiteral("forms")).toObject(), "forms");
    else
        fuzzCheck(state.homing == object, "homing table");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartApplication();
    dataFolder();
    put(QStringLiteral("assets/data/catalog.json"), kCatalog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    load(bytes, kHoming, true, bytes);
    load(kForms, bytes, false, bytes);
    return 0;
}
