#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class LegacyButton;
class QDialog;
class QString;

// Relays the end of a dialog: it finished, or it was destroyed before it
// could (its parent window went away). Waiting on the dialog itself would
// hang in the second case, because a dead object never signals again.
class DialogEnd : public QObject {
    Q_OBJECT

public:
    explicit DialogEnd(QDialog* dialog);

signals:
    void ended();
};

// Completes once the dialog has finished or has been destroyed; at once when
// it is already gone.
QCoro::Task<void> untilClosed(QDialog* dialog);

// The dialog's default button that accepts it, at the width and height the
// workbench's dialog buttons share.
LegacyButton* acceptButton(QDialog* dialog, const QString& name, const QString& text);
