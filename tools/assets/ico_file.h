#pragma once

#include <QByteArray>
#include <QList>

class QImage;

// A Windows icon file holding `images` in the given order, each as a 32-bit
// image with its alpha channel (plus the 1-bit mask older readers use). Sizes
// from 1 to 256 pixels a side; empty when an image is outside that range.
QByteArray icoFile(const QList<QImage>& images);
