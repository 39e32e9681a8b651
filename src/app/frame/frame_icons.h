#pragma once

#include "workbench/routes.h"

#include <QColor>
#include <QIcon>

// The frame's icon in one colour, with a light grey picture for the disabled
// state, painted at the size asked for.
QIcon frameIcon(FrameIcon kind, QColor color);
