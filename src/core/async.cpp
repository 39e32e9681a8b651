#include "core/async.h"

void async_detail::resumeLater(std::coroutine_handle<> handle) {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    QMetaObject::invokeMethod(
        app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}
