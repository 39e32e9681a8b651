#pragma once

#include "catalog/object_access.h"

#include <QString>

#include <exception>
#include <optional>

// Small helpers shared by the files of CliRunner.
namespace cli {

// The words of an error without the kind in front ("Bad state: "): the
// reason a row was skipped, or what went wrong opening a port.
QString reasonText(const std::exception_ptr& error);

// The reason the product cannot read (or write) the object, or nothing when it can.
std::optional<QString> refusal(const ObjectAccess& access, const QString& key, bool write);

// "1 object", "2 objects".
QString counted(qsizetype count, const char* one, const char* many);

} // namespace cli
