#pragma once

#include "workbench/connection_words.h"

#include <QColor>

// The colours the header's tag and the status bar's connection field are
// drawn in, one per state of the link.
namespace linkcolours {

QColor colour(connectionwords::LinkView view);

// Red that reads on the light frame, for a link that failed.
inline const QColor kNoResponseRed(0xC6, 0x28, 0x28);

} // namespace linkcolours
