#include "app/dialogs/dialog_closing.h"

#include "app/frame/molvane_app.h"
#include "ui/legacy_controls.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

DialogEnd::DialogEnd(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, &DialogEnd::ended);
    connect(dialog, &QObject::destroyed, this, &DialogEnd::ended);
}

QCoro::Task<void> untilClosed(QDialog* dialog) {
    QPointer<QDialog> alive(dialog);
    if (!alive)
        co_return;
    // The relay lives in this frame, not in the dialog, so its signal still
    // arrives when the dialog dies while we wait.
    DialogEnd end(dialog);
    co_await qCoro(&end, &DialogEnd::ended);
}

LegacyButton* acceptButton(QDialog* dialog, const QString& name, const QString& text) {
    auto* button = new LegacyButton(text, dialog);
    button->setObjectName(name);
    button->setMinimumWidth(88);
    button->setFixedHeight(theme::kInputHeight);
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    return button;
}
