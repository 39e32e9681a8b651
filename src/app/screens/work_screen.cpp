#include "app/screens/work_screen.h"

#include "core/errors.h"
#include "workbench/workbench_state.h"

QCoro::Task<void> WorkScreen::readFromDrive() {
    nothingToRead();
    co_return;
}

void WorkScreen::nothingToRead() {
    m_state.say([&] {
        return m_state.tr(QStringLiteral("This screen has nothing to read from the drive."),
                          QString::fromUtf8("이 화면에는 드라이브에서 읽을 값이 없습니다."));
    });
}

void WorkScreen::requireConnection() const {
    if (!m_state.controller()->connected())
        throw StateError(m_state.tr(QStringLiteral("COM is not connected"),
                                    QString::fromUtf8("드라이브 통신이 연결되지 않았습니다.")));
}

QCoro::Task<void> WorkScreen::readObjects(QStringList keys) {
    // Everything this screen is needed for is taken before the first wait:
    // the screen may be rebuilt (a language switch) while the reads run.
    DriveController* controller = m_state.controller();
    QList<DriveParameter> objects;
    for (const QString& key : keys) {
        const std::optional<DriveParameter> object = controller->parameter(key);
        if (object && controller->access().canRead(object->key()))
            objects.append(*object);
    }
    if (objects.isEmpty()) {
        nothingToRead();
        co_return;
    }
    requireConnection();
    // Every object is read: one the drive refuses is named, not a wall.
    WorkbenchState* state = &m_state;
    const DriveController::ReadReport report = co_await controller->readParameters(objects);
    if (report.refused.isEmpty())
        co_return;
    QStringList named;
    for (const auto& [key, reason] : report.refused)
        named.append(key + QStringLiteral(" (") + reason + QLatin1Char(')'));
    state->say([&] {
        return state
            ->tr(QStringLiteral("%1 of %2 objects read; the drive refused %3"),
                 QString::fromUtf8("객체 %2개 중 %1개를 읽었습니다. 드라이브가 거부함: %3"))
            .arg(report.read)
            .arg(objects.size())
            .arg(named.join(QStringLiteral(", ")));
    });
}
