/*
 * Shows a form chosen by route, fills it from a binding and marks drive values that are out of
 * date. User input goes through the form's callbacks to the binding, and refresh brings the
 * binding's values back into the form. The route also picks which controls count as live and which
 * objects readFromDrive asks for, so the two lists have to be kept in step. The state and the
 * binding are held by reference and must outlive the screen.
 */
#include "app/screens/forms/form_screen.h"
#include "workbench/routes.h"

#include "ui/legacy_form.h"
#include "workbench/form_binding.h"
#include "workbench/workbench_state.h"

#include <QVBoxLayout>

namespace {

// The I/O objects the lamps and switches of the I/O form show, both ways.
const QStringList kIoRoles = {QStringLiteral("Real"), QStringLiteral("Internal"),
                              QStringLiteral("Simulate"), QStringLiteral("Polarity")};

// The read-only fields and lamps a form fills from what the drive last said:
// while the drive does not answer they show old values and say so.
QStringList liveControls(const QString& route) {
    if (route == routes::commissioning)
        return {QStringLiteral("actual_pos_tb"), QStringLiteral("real_speed_tb"),
                QStringLiteral("stateWord_tb")};
    if (route == routes::homing)
        return {QStringLiteral("r_home_tb")};
    // The I/O form gives 2 sides x 8 channels x 2 lamps = 32 names, from "din1_a_pb" to
    // "out8_r_pb". A route without live controls gets an empty list, and its form is never marked
    // stale.
    QStringList lamps;
    if (route == routes::io) {
        for (const QString& side : {QStringLiteral("din"), QStringLiteral("out")})
            for (int channel = 1; channel <= 8; ++channel)
                for (const QString& lamp : {QStringLiteral("_a_pb"), QStringLiteral("_r_pb")})
                    lamps.append(side + QString::number(channel) + lamp);
    }
    return lamps;
}

} // namespace

// The identity and the live controls are taken from m_route, as route has been moved from; the
// member order in the class makes m_route ready before them.
FormScreen::FormScreen(WorkbenchState& state, FormBinding& binding, QString route, QWidget* parent)
    : WorkScreen(state, parent), m_binding(binding), m_route(std::move(route)),
      m_identity(identityOf(state, m_route)), m_liveControls(liveControls(m_route)) {
    setObjectName(QStringLiteral("form_") + m_route);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form =
        new LegacyForm(state.forms.value(m_route).toObject(), state.english(), state.dataFolder());
    m_form->onChanged = [this](const QString& name, const QVariant& value) {
        m_binding.changed(name, value);
    };
    // Actions and presses return at once; their work runs guarded, and a
    // failure becomes a message.
    m_form->onAction = [this](const QString& name) {
        // The task holds the binding and not the screen, so it does not touch the screen after a
        // wait.
        FormBinding* binding = &m_binding;
        auto work = [binding, name]() -> QCoro::Task<void> { co_await binding->action(name); };
        m_state.safe(work);
    };
    m_form->onPress = [this](const QString& name, bool down) {
        FormBinding* binding = &m_binding;
        auto work = [binding, name, down]() -> QCoro::Task<void> {
            co_await binding->press(name, down);
        };
        m_state.safe(work);
    };
    layout->addWidget(m_form);
    refresh();
}

FormScreen::~FormScreen() = default;

QString FormScreen::identityOf(const WorkbenchState& state, const QString& route) {
    return route + QLatin1Char(':') +
           (state.english() ? QStringLiteral("en") : QStringLiteral("ko")) + QLatin1Char(':') +
           state.product;
}

void FormScreen::refresh() {
    // The map is built afresh on each call, so the stale marks added below need no removal once
    // the drive answers again.
    QVariantMap values = m_binding.valueMap();
    const DriveController* controller = m_state.controller();
    if (controller->valuesStale()) {
        const QString tip =
            controller->noResponse()
                ? m_state.tr(QStringLiteral("Last known value: the drive does not answer"),
                             QString::fromUtf8("마지막으로 읽은 값: 드라이브가 응답하지 않습니다"))
                : m_state.tr(QStringLiteral("Last known value: the serial port was lost"),
                             QString::fromUtf8("마지막으로 읽은 값: 시리얼 포트가 끊어졌습니다"));
        // The mark travels as an extra entry beside the value: "r_home_tb.stale" holds the tip for
        // "r_home_tb".
        for (const QString& name : std::as_const(m_liveControls))
            values.insert(name + QStringLiteral(".stale"), tip);
    }
    m_form->setValues(values, m_binding.options());
}

QCoro::Task<void> FormScreen::readFromDrive() {
    QStringList keys;
    if (m_route == routes::commissioning) {
        keys = {QStringLiteral("606300"), QStringLiteral("606C00"), QStringLiteral("604100")};
    } else if (m_route == routes::homing) {
        keys = {QStringLiteral("609800")};
    } else if (m_route == routes::io) {
        const DriveController* controller = m_state.controller();
        // Inputs come before outputs, with four roles each, so at most 8 keys; a role without an
        // object is skipped.
        for (const bool input : {true, false}) {
            for (const QString& role : kIoRoles) {
                if (const auto object = controller->ioParameter(input, role))
                    keys.append(object->key());
            }
        }
    }
    // On a route without a branch above the list is empty here.
    co_await readObjects(keys);
}
