#pragma once

#include <QString>

// File systems that fail on purpose, for tests of saving: a tiny full one,
// a read-only one. Mounts are made in a private mount namespace, so they
// vanish with the test program and are seen only by it and the programs it
// starts. This needs root; where it is not possible the tests skip.
namespace scratchmounts {

// Empty when the mounts can be made; otherwise the reason to skip. The
// first call enters the private mount namespace.
QString unavailableReason();

// Mounts a tmpfs of `bytes` bytes on the folder `path`. Empty, or the
// system's reason.
QString mountSmallDisk(const QString& path, qint64 bytes);
// Writes a file into `folder` until the disk refuses: nothing more fits.
QString fillDisk(const QString& folder);
// Makes the folder read-only where it is (a read-only bind mount of itself).
QString makeReadOnly(const QString& path);

} // namespace scratchmounts
