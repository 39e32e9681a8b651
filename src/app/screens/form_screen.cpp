/*
 * Draws one work screen from the form description stored under its route and ties it to a binding.
 * Values and options go from the binding into the form on each refresh. User input goes the other
 * way: edits are handed over directly, actions and presses as tasks run through the state.
 */
#include "app/screens/form_screen.h"

#include "app/screens/form_binding.h"
#include "app/workbench_state.h"
#include "ui/legacy_form.h"

#include <QVBoxLayout>

// m_identity is computed from m_route because route has been moved from, so m_route has to be
// initialised first.
FormScreen::FormScreen(WorkbenchState& state, FormBinding& binding, QString route, QWidget* parent)
    : WorkScreen(state, parent), m_binding(binding), m_route(std::move(route)),
      m_identity(identityOf(state, m_route)) {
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
    // Needs m_form, so it follows the building of the form.
    refresh();
}

FormScreen::~FormScreen() = default;

// Route "a" in English for product "b" gives "a:en:b".
QString FormScreen::identityOf(const WorkbenchState& state, const QString& route) {
    return route + QLatin1Char(':') +
           (state.english() ? QStringLiteral("en") : QStringLiteral("ko")) + QLatin1Char(':') +
           state.product;
}

void FormScreen::refresh() {
    m_form->setValues(m_binding.valueMap(), m_binding.options());
}
