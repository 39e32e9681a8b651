#include "host/window_placement.h"

WindowRect physicalWindowRect(WindowRect logical, int dpi) {
    const double scale = dpi / 96.0;
    // static_cast truncates toward zero, also for negative coordinates.
    auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}
