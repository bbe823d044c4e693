#pragma once
// Folders of the user's own: everything Quillbrook creates under the XDG base folders is
// readable by the user alone, as the base-directory convention asks.
#include <QString>

namespace qb {

// Creates `folder` and any missing folder above it with mode 0700; folders that exist
// already keep their mode. True when the folder exists afterwards.
bool makePrivatePath(const QString& folder);

} // namespace qb
