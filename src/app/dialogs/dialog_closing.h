#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class QDialog;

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
