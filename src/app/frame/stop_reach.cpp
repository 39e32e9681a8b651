#include "app/frame/stop_reach.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QShortcut>

StopReach::StopReach(QWidget* window, QWidget* stopArea, std::function<void()> stop,
                     std::function<bool()> stopUsable)
    : QObject(window), m_window(window), m_stopArea(stopArea), m_stop(std::move(stop)),
      m_stopUsable(std::move(stopUsable)) {
    qApp->installEventFilter(this);
}

StopReach::~StopReach() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool StopReach::dialogOpen() const {
    for (const QPointer<QDialog>& dialog : m_open) {
        if (dialog && dialog->isVisible())
            return true;
    }
    return false;
}

bool StopReach::ours(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == m_window)
            return true;
    }
    return false;
}

bool StopReach::inDialog(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<const QDialog*>(w); dialog && m_open.contains(dialog))
            return true;
    }
    return false;
}

void StopReach::forget(QObject* dialog) {
    m_open.removeIf([dialog](const QPointer<QDialog>& open) { return !open || open == dialog; });
}

bool StopReach::blocked(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
        break;
    default:
        return false;
    }
    if (event->type() == QEvent::Shortcut) {
        // The window's own shortcuts (menus, F5, Ctrl+S), but the Stop key;
        // a dialog's own shortcuts work as ever.
        if (auto* shortcut = qobject_cast<QShortcut*>(watched)) {
            if (shortcut->objectName() == QLatin1String("stopKey"))
                return false;
            auto* owner = qobject_cast<QWidget*>(shortcut->parent());
            return ours(owner) && !inDialog(owner);
        }
        if (auto* action = qobject_cast<QAction*>(watched)) {
            for (QObject* object : action->associatedObjects()) {
                auto* widget = qobject_cast<QWidget*>(object);
                if (widget && ours(widget) && !inDialog(widget))
                    return true;
            }
        }
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    if (m_stopArea && (widget == m_stopArea || m_stopArea->isAncestorOf(widget)))
        return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        // The window's Stop key takes it as a shortcut before this; a key
        // press left over reaches nobody.
        return true;
    if (event->type() == QEvent::MouseButtonPress) {
        // As a modal dialog would: a click beside it brings it forward.
        for (auto it = m_open.crbegin(); it != m_open.crend(); ++it) {
            if (*it && (*it)->isVisible()) {
                (*it)->raise();
                (*it)->activateWindow();
                break;
            }
        }
    }
    return true;
}

bool StopReach::eventFilter(QObject* watched, QEvent* event) {
    if (!m_window)
        return false;
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow() && dialog != m_window && ours(dialog->parentWidget())) {
            // Shown before its native window is: without the toolkit's
            // modality, which would block the Stop button too.
            if (dialog->windowModality() != Qt::NonModal)
                dialog->setWindowModality(Qt::NonModal);
            if (!m_open.contains(dialog)) {
                m_open.append(dialog);
                connect(dialog, &QObject::destroyed, this, &StopReach::forget);
            }
        }
        return false;
    }
    if (event->type() == QEvent::Hide) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && m_open.contains(dialog))
            forget(dialog);
        return false;
    }
    if (!dialogOpen())
        return false;
    if (event->type() == QEvent::Close && watched == m_window && event->spontaneous()) {
        // The window manager's close button beside an open dialog, as a modal
        // dialog would have it: the dialog is answered first.
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && widget &&
            inDialog(widget) && key != m_lastEscape && m_stopUsable()) {
            // Stopped first; the dialog then takes the key as ever (it
            // closes, leaving nothing half done). The key travels up from the
            // focused field to the dialog: it stops once.
            m_lastEscape = key;
            m_stop();
            return false;
        }
    }
    if (event->type() == QEvent::Shortcut && watched->objectName() == QLatin1String("stopKey")) {
        // Escape with the window itself active beside an open dialog: the
        // stop, and then what Escape does in the dialog.
        if (m_stopUsable())
            m_stop();
        for (auto it = m_open.crbegin(); it != m_open.crend(); ++it) {
            if (*it && (*it)->isVisible()) {
                (*it)->reject();
                break;
            }
        }
        return true;
    }
    return blocked(watched, event);
}
