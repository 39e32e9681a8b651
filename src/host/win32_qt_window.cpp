#include "host/win32_qt_window.h"

#include "host/win32_window.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    explicit TitleBarThemeFilter(HWND window) : m_window(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd == m_window && isThemeChangeMessage(msg->message, msg->lParam))
            applyTitleBarTheme(m_window);
        // Qt still sees the message: it updates its own palette from it.
        return false;
    }

private:
    HWND m_window;
};

} // namespace

std::unique_ptr<QAbstractNativeEventFilter> prepareNativeWindow(QWidget& window) {
    const HWND handle = reinterpret_cast<HWND>(window.winId());
    // Qt would place the client area at the scaled logical position, rounded;
    // the window's outer rectangle is what the user sees, so it is set here
    // in the monitor's pixels before the window is first shown.
    placeWindow(handle, kMainWindowRect);
    applyTitleBarTheme(handle);
    auto filter = std::make_unique<TitleBarThemeFilter>(handle);
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
    return filter;
}
