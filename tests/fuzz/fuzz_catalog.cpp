// A product catalog file, read as the workbench and the command-line program
// read it: strict UTF-8, then the controller's loadCatalog. Any text either
// loads or is refused with one of our errors; every product of a loaded
// catalog either selects or is refused leaving the previous one in place;
// every object record, also one behind a refused record, reads or is refused
// with our errors, and what it reads to has a key, a width and limits that
// hold together; the rules that ask the catalog (features, modes, I/O, unit
// conversions) answer without failing in a foreign way.
#include "drive/drive_controller.h"
#include "fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QStringList kUnits = {QStringLiteral("rpm"), QStringLiteral("rps/s"), QStringLiteral("Ap")};

void checkRecord(const DriveParameter& object) {
    fuzzCheck(object.bitWidth() >= 1 && object.bitWidth() <= 63, "width range");
    fuzzCheck(object.minimum() <= 0 && object.maximum() >= 0, "limits around zero");
    fuzzCheck(object.minimum() < object.maximum(), "limits in order");
    // The catalog may name indexes beyond 16 bits (the link refuses them);
    // their keys are longer, never shorter.
    const QString key = object.key();
    fuzzCheck(key == DriveParameter::makeKey(object.index(), object.subIndex()), "key form");
    fuzzCheck(object.index() >= 0 && object.subIndex() >= 0, "negative index");
    fuzzCheck(key.size() >= 6 &&
                  (key.size() == 6 || object.index() > 0xFFFF || object.subIndex() > 0xFF),
              "key length");
    object.label(true);
    object.indexLabel();
    object.subIndexLabel();
}

void checkObject(DriveController& controller, const DriveParameter& object) {
    checkRecord(object);
    const QString key = object.key();
    const std::optional<DriveParameter> found = controller.parameter(key.toLower());
    fuzzCheck(found && found->key() == key, "object not found by its key");
    for (const QString& unit : kUnits)
        fuzzOurErrorsOnly([&] { controller.canWriteConverted(key, unit); }, "canWriteConverted");
    fuzzOurErrorsOnly([&] { controller.displayValue(object, object.maximum()); }, "displayValue");
    fuzzOurErrorsOnly([&] { controller.access().requireWrite(key, object.minimum()); },
                      "requireWrite");
}

void checkProduct(DriveController& controller) {
    for (const DriveParameter& object : controller.objects())
        checkObject(controller, object);
    DriveCapabilities& capabilities = controller.capabilities();
    for (int feature = int(DriveFeature::jog); feature <= int(DriveFeature::resetFault);
         ++feature) {
        for (int mode = 1; mode <= 4; ++mode) {
            const bool supported = capabilities.supports(DriveFeature(feature), mode);
            const bool allowed = fuzzOurErrorsOnly(
                [&] { capabilities.require(DriveFeature(feature), mode); }, "require");
            fuzzCheck(supported == allowed, "supports and require disagree");
        }
    }
    capabilities.anyAutorun();
    for (qint64 mode = -1; mode <= 10; ++mode)
        controller.supportsMode(mode);
    for (const bool input : {true, false}) {
        for (int channel = 0; channel <= 9; ++channel) {
            for (const char* role : {"Function", "Polarity", "Simulate", "Level"})
                controller.supportsIo(input, channel, QString::fromLatin1(role));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text that is not UTF-8 never reaches the reader in the programs; it is
    // still worth reading leniently here, for the reader's sake.
    const QByteArray bytes = fuzzBytes(data, size);
    const QString text = fuzzStrictText(bytes).value_or(fuzzText(data, size));

    DriveController controller;
    const bool loaded = fuzzOurErrorsOnly([&] { controller.loadCatalog(text); }, "loadCatalog");

    // Selection stops at the first refused record; read every record on its
    // own as well, so that those behind it, and those of a catalog refused
    // for its servo product, are tried too.
    const QJsonObject products = QJsonDocument::fromJson(text.toUtf8())
                                     .object()
                                     .value(QStringLiteral("products"))
                                     .toObject();
    for (const QJsonValue& product : products) {
        for (const QJsonValue& record :
             product.toObject().value(QStringLiteral("objects")).toArray()) {
            DriveParameter object;
            if (record.isObject() &&
                fuzzOurErrorsOnly([&] { object = DriveParameter::fromJson(record.toObject()); },
                                  "fromJson"))
                checkRecord(object);
        }
    }
    if (!loaded)
        return 0;
    fuzzCheck(controller.productKind() == u"servo", "loaded without selecting servo");
    checkProduct(controller);

    for (const QString& kind : controller.products().keys()) {
        const QString before = controller.productKind();
        const QList<DriveParameter> objects = controller.objects();
        if (fuzzOurErrorsOnly([&] { controller.selectProduct(kind); }, "selectProduct")) {
            fuzzCheck(controller.productKind() == kind, "selected another product");
            checkProduct(controller);
        } else {
            fuzzCheck(controller.productKind() == before, "a refused product changed the kind");
            fuzzCheck(controller.objects().size() == objects.size(),
                      "a refused product changed the objects");
        }
    }
    return 0;
}
