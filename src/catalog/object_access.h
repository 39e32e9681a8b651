#pragma once

#include "catalog/drive_parameter.h"

#include <QString>

#include <functional>
#include <optional>

// Decides, for one object key of the selected product, whether it exists and
// may be read or written over the drive link, and says why not. It asks its
// owner at every call, so it follows product changes without being rebuilt.
class ObjectAccess {
public:
    using Lookup = std::function<std::optional<DriveParameter>(const QString& key)>;
    using ProductName = std::function<QString()>;
    // Throws when the value may not be written to the object.
    using WriteCheck = std::function<void(const DriveParameter&, qint64 value)>;

    ObjectAccess(Lookup lookup, ProductName productName, WriteCheck writeCheck);

    DriveParameter require(const QString& key, bool write = false) const;
    DriveParameter requireWrite(const QString& key, qint64 value) const;
    bool canRead(const QString& key) const;
    bool canWrite(const QString& key) const;
    // The selected product kind, as the owner reports it now.
    QString productName() const { return m_productName(); }

private:
    Lookup m_lookup;
    ProductName m_productName;
    WriteCheck m_writeCheck;
};
