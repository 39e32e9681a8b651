#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;
class QWidget;

// Keeps Stop within reach while any of our dialogs is open. A modal dialog
// would block the whole window, its Stop button with it, and take Escape for
// itself; so the window's dialogs are shown without the toolkit's modality
// and this filter keeps the rest of the window out of reach instead, all of
// it but the drive status line with its Stop button. Escape in any dialog of
// the window stops the drive while Stop may be pressed (offline it closes
// the dialog as ever).
class StopReach : public QObject {
    Q_OBJECT

public:
    // `stopArea` stays usable; `stop` is what the Stop key does and
    // `stopUsable` whether it may be pressed now.
    StopReach(QWidget* window, QWidget* stopArea, std::function<void()> stop,
              std::function<bool()> stopUsable);
    ~StopReach() override;

    // A dialog of the window is open.
    bool dialogOpen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the dialog belongs to the window (its parent chain leads
    // there, across window boundaries).
    bool ours(const QWidget* widget) const;
    // Whether the widget lies in one of the open dialogs.
    bool inDialog(const QWidget* widget) const;
    void forget(QObject* dialog);
    // Input to the window while a dialog is open: only the stop area takes it.
    bool blocked(QObject* watched, QEvent* event);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_stopArea;
    std::function<void()> m_stop;
    std::function<bool()> m_stopUsable;
    QList<QPointer<QDialog>> m_open;
    // The Escape press that stopped last, so that the same press passed up
    // to the dialog does not stop again. Compared, never dereferenced.
    const QEvent* m_lastEscape = nullptr;
};
