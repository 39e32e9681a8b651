// Cost of the simulator's 50 ms tick and of recording one sample, as a
// fraction of the tick period. Both run 20 times a second for as long as the
// simulator is connected, so together they must stay far below the budget.
#include "drive/drive_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

struct DriveControllerProbe {
    static void sample(DriveController& c) { c._sample(); }
};

namespace {

constexpr double kBudgetNs = 50e6; // one tick period

QString catalog(int extraObjects) {
    QJsonArray objects;
    auto add = [&](const QString& key, const QString& type, const QString& access) {
        objects.append(QJsonObject{{"index", key.left(4)},
                                   {"subIndex", key.right(2)},
                                   {"type", type},
                                   {"access", access}});
    };
    for (const char* key : {"604000", "604100", "606000", "606100", "606300", "606C00", "607800",
                            "60FF00", "607A00", "607100", "641003"})
        add(QString::fromLatin1(key), "Integer32", "RW");
    for (int i = 0; i < extraObjects; ++i)
        add(QStringLiteral("%1").arg(0x200000 + i * 0x100, 6, 16).toUpper(), "Unsigned32", "RW");
    const QJsonObject servo{{"objects", objects},
                            {"operationModes", QJsonObject{{"en", QJsonObject{{"3", "v"}}}}}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"products", QJsonObject{{"servo", servo}}}}).toJson());
}

template <typename F> double nanosecondsPer(int rounds, F&& f) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        f();
    return double(clock.nsecsElapsed()) / rounds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    DriveController controller;
    controller.loadCatalog(catalog(189)); // 200 objects in all
    QObject::connect(&controller, &DriveController::changed, [] {});
    controller.connectSimulator();
    controller.setSimulatedEnabled(true);

    // Give every object a value, so each sample copies a 200-entry map.
    for (const DriveParameter& object : controller.objects()) {
        auto write = controller.writeParameter(object, 1);
        (void)write; // completes at once in simulation
    }
    std::printf("value map: %lld entries\n", qlonglong(controller.values().size()));

    constexpr int kRounds = 20000;
    const double tick = nanosecondsPer(kRounds, [&] { controller.tick(0.05); });
    const double sample =
        nanosecondsPer(kRounds, [&] { DriveControllerProbe::sample(controller); });

    std::printf("tick:    %8.0f ns = %.4f %% of the 50 ms budget\n", tick, 100 * tick / kBudgetNs);
    std::printf("_sample: %8.0f ns = %.4f %% of the 50 ms budget\n", sample,
                100 * sample / kBudgetNs);
    std::printf("target: under 1 %% each -> %s\n",
                tick < kBudgetNs / 100 && sample < kBudgetNs / 100 ? "met" : "NOT met");
    return 0;
}
