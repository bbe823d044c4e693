#pragma once
#include <QString>

namespace qb {

class FileSystem;

// The path with every component in the form the file system stores it (long names, stored
// letter case); empty when a component does not exist.
QString GetLongFilename(const FileSystem& fs, const QString& path);

} // namespace qb
