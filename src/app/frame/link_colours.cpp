/*
 * Picks the colour for a link state; both failed states share one red.
 */
#include "app/frame/link_colours.h"

namespace linkcolours {

namespace {
const QColor kDeepOrange(0xE6, 0x4A, 0x19);
const QColor kConnectingBlue(0x1F, 0x5F, 0x99);
} // namespace

using connectionwords::LinkView;

QColor colour(LinkView view) {
    switch (view) {
    case LinkView::simulator:
        return kDeepOrange;
    case LinkView::noResponse:
    case LinkView::portLost:
        return kNoResponseRed;
    case LinkView::connecting:
        return kConnectingBlue;
    case LinkView::serial:
    case LinkView::offline:
        break;
    }
    // Serial and offline end here, as would a value that matches no case.
    return QColor(Qt::black);
}

} // namespace linkcolours
