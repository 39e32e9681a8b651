#pragma once

#include "workbench/workbench_state.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

// What the three form-drawn screens (commissioning, homing, I/O) share: the
// per-screen value store, the value map handed to the form on every redraw,
// which controls are available, the drop-down items in either language, and
// what each control does. It holds no state of its own: everything lives in
// the workbench state, so stores outlive the screens.
class FormBinding {
public:
    static const QString kUnavailableEnglish;
    static const QString kUnavailableKorean;

    explicit FormBinding(WorkbenchState& state);

    // The current route's value store (created empty on first use).
    QVariantMap& v();
    const QVariantMap v() const;
    // The store's entry as a whole number from minimum to maximum, or the
    // fallback when the field was never typed in. Anything else (a fraction,
    // an empty field, letters, a number too large) is refused with a message
    // that names the field and its range: a typed value is never replaced.
    qint64 input(const QString& name, qint64 fallback, qint64 minimum, qint64 maximum) const;
    // The same, with the range of the product's object that takes the value.
    qint64 inputFor(const QString& name, qint64 fallback, const QString& key) const;
    // Writes to the product's object with that key.
    QCoro::Task<void> write(QString key, qint64 value);

    // Drop-down items of all three forms in one language.
    WorkbenchState::OptionLists options(bool english) const;
    WorkbenchState::OptionLists options() const { return options(m_state.english()); }
    // Available or not, for the controls of the current route that depend on
    // the product or the connection.
    QMap<QString, bool> controlAvailability() const;
    // What the current route's form shows: the store, the computed entries
    // and availability.
    QVariantMap valueMap() const;

    // The form's three callbacks.
    void changed(const QString& name, const QVariant& value);
    QCoro::Task<void> action(QString name);
    QCoro::Task<void> press(QString name, bool down);

    // --- homing ---------------------------------------------------------------
    // The selected method record in the current language; empty when the
    // table has none.
    QJsonObject homeState() const;
    // Finds the method that matches what the five describing controls now
    // say, and selects it.
    void changeHomeSelection(const QString& name);

private:
    bool feature(DriveFeature feature) const { return m_state.feature(feature); }
    bool canRead(const QString& key) const;
    bool canWrite(const QString& key) const;

    int chosenAutoMode() const;
    void commissioningValues(QVariantMap& map) const;
    void commissioningAvailability(QMap<QString, bool>& map) const;
    QCoro::Task<void> commissioningAction(QString name);
    void startAlternation();
    // Acceleration, deceleration and velocity as typed, for jogs and moves.
    struct Profile {
        double acceleration = 0;
        double deceleration = 0;
        double velocity = 0;
    };
    Profile jogInput() const;
    Profile moveInput() const;
    double targetInput(bool left) const;

    QJsonObject homingLanguage(bool english) const;
    void homingOptions(WorkbenchState::OptionLists& lists, bool english) const;
    void homingValues(QVariantMap& map) const;
    void homingAvailability(QMap<QString, bool>& map) const;
    QCoro::Task<void> homingAction(QString name);

    void ioOptions(WorkbenchState::OptionLists& lists, bool english) const;
    void ioValues(QVariantMap& map) const;
    void ioAvailability(QMap<QString, bool>& map) const;
    QCoro::Task<void> ioAction(QString name);
    qint64 ioBits(bool input, const QString& role) const;

    WorkbenchState& m_state;
};
