/*
 * Takes one drive object from the first checks to the finished write. editParameter checks the
 * connection and write access, reads the value if it was never read, then waits on askObjectValue,
 * which shows the modal dialog and gives back the text as typed. parseEditedValue turns that text
 * into a number; the dialog uses the same function for its live unit line, so preview and write
 * read the text alike. The dialog itself rejects nothing: malformed text surfaces as an exception
 * in editParameter, after the dialog has closed.
 */
#include "app/dialogs/object_edit_dialog.h"

#include "app/dialogs/dialog_closing.h"
#include "app/frame/molvane_app.h"
#include "catalog/unit_conversion.h"
#include "core/errors.h"
#include "core/field_text.h"
#include "drive/drive_controller.h"
#include "ui/legacy_controls.h"
#include "workbench/workbench_state.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDialogWidth = 420;
constexpr int kMargin = 20;
constexpr int kSmallPixelSize = 11;
constexpr int kButtonMinimumWidth = 88;
constexpr int kButtonTextMargin = 32;

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

LegacyButton* makeButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new LegacyButton(text, parent);
    button->setObjectName(name);
    // Qt makes push buttons in a dialog auto-default, so Enter in the field could also press one
    // of them, Cancel included; the field's returnPressed handles Enter instead.
    button->setAutoDefault(false);
    // The width follows the translated text but has a floor: a 40-pixel text needs 40 + 32 = 72
    // and gets 88, a 70-pixel one gets 102.
    button->setMinimumWidth(std::max(
        kButtonMinimumWidth, button->fontMetrics().horizontalAdvance(text) + kButtonTextMargin));
    return button;
}

class ObjectEditDialog : public QDialog {
public:
    ObjectEditDialog(WorkbenchState& state, const DriveParameter& object, QWidget* parent)
        : QDialog(parent) {
        setObjectName(QStringLiteral("objectEditDialog"));
        setModal(true);
        setFixedWidth(kDialogWidth);
        const bool english = state.english();
        setWindowTitle(object.indexLabel() + QLatin1Char(':') + object.subIndexLabel() +
                       QLatin1Char(' ') + object.label(!english));

        auto* description = new QLabel(english ? object.comment() : object.commentKo(), this);
        description->setObjectName(QStringLiteral("descriptionText"));
        description->setWordWrap(true);
        description->setTextInteractionFlags(Qt::TextSelectableByMouse);

        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("valueField"));
        m_field->setFixedHeight(theme::kInputHeight);
        m_field->setFixedWidth(kDialogWidth - 2 * kMargin);
        // Starts from the drive's value, never from an invented one.
        const DriveValues& values = state.controller()->values();
        // An object whose value is not known, such as one that cannot be read, opens with an empty
        // field.
        if (const auto found = values.constFind(object.key()); found != values.constEnd())
            m_field->setText(QString::number(*found));
        auto* label = new LegacyFieldLabel(
            state.tr(QStringLiteral("Set Value (decimal or 0x hex)"),
                     QString::fromUtf8("설정값 (10진수 또는 0x로 시작하는 16진수)")),
            m_field, this);
        label->setObjectName(QStringLiteral("valueLabel"));

        // The value goes to the drive raw, as the table shows it; for an
        // object with a unit the same number in that unit is shown as typed,
        // through the conversion the rest of the window uses.
        auto* inUnit = new QLabel(this);
        inUnit->setObjectName(QStringLiteral("unitText"));
        // The object is captured by value because the constructor only has a reference to it,
        // while this runs at every edit for as long as the label lives. The state is held by
        // reference and must outlive the dialog.
        const auto showInUnit = [&state, object, inUnit](const QString& typed) {
            QString text = state.tr(QStringLiteral("Raw value"), QString::fromUtf8("원시값"));
            const std::optional<QString> unit = UnitConversion::readUnit(object);
            const std::optional<QString> expression =
                unit ? UnitConversion::formula(object, *unit, false) : std::nullopt;
            if (expression) {
                try {
                    // Parsed as it will be for the write, so "0x10" is converted from 16. If
                    // parsing or conversion throws, nothing has been appended yet and the line
                    // keeps only its first words.
                    const qint64 raw = parseEditedValue(typed);
                    text += QStringLiteral(" = ") +
                            UnitConversion::shown(*expression, state.controller()->values(),
                                                  double(raw))
                                .text +
                            QLatin1Char(' ') + *unit;
                } catch (const std::exception&) {
                    // Not a number yet, or factors not known: raw only.
                }
            }
            inUnit->setText(text);
        };
        // The field was filled before the connection below exists, so the first text needs a call
        // of its own.
        showInUnit(m_field->text());
        connect(m_field, &QLineEdit::textChanged, inUnit, showInUnit);

        const QString separator = QString::fromUtf8(" · ");
        auto* limits = new QLabel(object.type() + separator + object.access() + separator +
                                      QString::number(object.minimum()) + QString::fromUtf8(" … ") +
                                      QString::number(object.maximum()),
                                  this);
        limits->setObjectName(QStringLiteral("limitsText"));
        QFont small = limits->font();
        small.setPixelSize(kSmallPixelSize);
        limits->setFont(small);
        limits->setStyleSheet(QStringLiteral("color: #555555;"));

        auto* cancel =
            makeButton(QStringLiteral("cancelButton"),
                       state.tr(QStringLiteral("Cancel"), QString::fromUtf8("취소")), this);
        auto* write =
            makeButton(QStringLiteral("writeButton"),
                       state.tr(QStringLiteral("Write"), QString::fromUtf8("적용")), this);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kMargin, 16, kMargin, 16);
        layout->setSpacing(8);
        layout->addWidget(description);
        layout->addSpacing(4);
        layout->addWidget(label);
        layout->addWidget(inUnit);
        layout->addWidget(limits);
        layout->addSpacing(8);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(write);
        layout->addLayout(buttons);

        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(write, &QPushButton::clicked, this, &QDialog::accept);
        // Enter writes what is typed, as the Write button does.
        connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
        m_field->setFocus();
        // With the old value selected, the first key typed replaces it instead of adding to it.
        m_field->selectAll();
    }

    QString text() const { return m_field->text(); }

private:
    QLineEdit* m_field;
};

} // namespace

// Only a lower-case "0x" at the very start takes the first branch; other text, "-0x1F" and "0X1F"
// included, goes to readInteger as it stands. A failure in either branch leaves the value empty,
// so one throw serves both.
qint64 parseEditedValue(const QString& typed) {
    const QString text = fieldtext::trimmed(typed);
    std::optional<qint64> value;
    if (text.startsWith(QLatin1String("0x"))) {
        // Hexadecimal digits after the prefix, with a sign if any, but no
        // second prefix.
        QStringView rest = QStringView(text).sliced(2);
        QString sign;
        // A sign after the prefix is moved in front of it: "0x-1F" leaves the sign "-" and the
        // rest "1F", is read as "-0x1F" and gives -31.
        if (!rest.isEmpty() && (rest[0] == QLatin1Char('+') || rest[0] == QLatin1Char('-'))) {
            sign = rest[0];
            rest = rest.sliced(1);
        }
        // all_of is true for an empty range, so a bare "0x" needs the isEmpty() test to be
        // refused. "0x0x1F" fails on its second "x".
        if (!rest.isEmpty() && std::all_of(rest.begin(), rest.end(), isHexDigit))
            value = fieldtext::readInteger(sign + QStringLiteral("0x") + rest.toString(), true);
    } else {
        value = fieldtext::readInteger(text, true);
    }
    if (!value)
        throw FormatError(QStringLiteral("Invalid integer: ") + text);
    return *value;
}

// The object comes by value since the coroutine is suspended while the dialog is open, and a
// reference to a caller's temporary could be gone by then.
QCoro::Task<std::optional<QString>> askObjectValue(WorkbenchState& state, DriveParameter object,
                                                   QWidget* parent) {
    // Becomes null if the parent is destroyed during the wait and takes the dialog along; that
    // counts as no answer.
    QPointer<ObjectEditDialog> dialog = new ObjectEditDialog(state, object, parent);
    dialog->open();
    co_await untilClosed(dialog);
    std::optional<QString> typed;
    if (dialog) {
        if (dialog->result() == QDialog::Accepted)
            typed = dialog->text();
        dialog->deleteLater();
    }
    co_return typed;
}

QCoro::Task<void> editParameter(WorkbenchState& state, DriveParameter object, QWidget* parent) {
    DriveController* controller = state.controller();
    if (!controller->connected())
        throw StateError(QStringLiteral("COM is not connected"));
    // Unknown, read-only and non-numeric objects stop here, before any dialog.
    const DriveParameter writable = controller->access().require(object.key(), true);
    // The dialog starts from the drive's value: read it first when it was
    // never read. (Decided before the co_await: g++ 12 mishandles a failing
    // co_await under a condition that holds temporaries.)
    const QString key = writable.key();
    // contains() tells a value never read from one that is zero; an object without read access is
    // not asked for.
    const bool unknown = !controller->values().contains(key) && controller->access().canRead(key);
    if (unknown)
        co_await controller->readParameter(writable);
    const std::optional<QString> typed = co_await askObjectValue(state, writable, parent);
    if (!typed)
        co_return;
    // Parsed before the write starts, so malformed text throws and sends nothing to the drive.
    const qint64 value = parseEditedValue(*typed);
    co_await controller->writeParameter(writable, value);
    // Reached only when the write has finished without throwing. The number is reported in
    // decimal, so a typed "0x10" shows as 16.
    state.notify(writable.key() + QStringLiteral(" = ") + QString::number(value));
}
