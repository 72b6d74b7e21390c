#pragma once

#include <QString>

namespace quillon {

/// Writes one of the program's resources (":/res/<type>/<id>") to a file, replacing it whole;
/// false when there is no such resource, it is empty, or the file cannot be written.
bool ExtractResourceToFile(const QString& fileName, const QString& type, int id);

}  // namespace quillon
