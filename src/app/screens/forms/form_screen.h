#pragma once

#include "app/screens/work_screen.h"

#include <QString>
#include <QStringList>

class FormBinding;
class LegacyForm;

// A work screen drawn from a form description of ui.json. The form is built
// for one identity (route, language, product); the owner builds a new screen
// when that changes, so the form's own editing state starts afresh.
class FormScreen : public WorkScreen {
    Q_OBJECT

public:
    FormScreen(WorkbenchState& state, FormBinding& binding, QString route,
               QWidget* parent = nullptr);
    ~FormScreen() override;

    // What the form was built for: route, language and product, joined by ":".
    static QString identityOf(const WorkbenchState& state, const QString& route);
    const QString& identity() const { return m_identity; }
    const QString& route() const { return m_route; }
    LegacyForm* form() const { return m_form; }

    void refresh() override;
    // Reads the objects the form shows values of: the live state on the
    // commissioning form, the method in the drive on the homing form, the
    // I/O objects on the I/O form.
    QCoro::Task<void> readFromDrive() override;

private:
    FormBinding& m_binding;
    QString m_route;
    QString m_identity;
    QStringList m_liveControls;
    LegacyForm* m_form = nullptr;
};
