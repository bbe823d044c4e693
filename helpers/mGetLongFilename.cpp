#include "helpers/mGetLongFilename.h"
#include "platform/filesystem/FileSystem.h"
#include <algorithm>

namespace qb {

QString GetLongFilename(const FileSystem& fs, const QString& path)
{
    const QString s = path + QLatin1Char('\\');
    QString acc;
    qsizetype start = 3; // 0-based: skip the drive letter, the colon and the root backslash
    for (;;) {
        const qsizetype slash = s.indexOf(QLatin1Char('\\'), start);
        if (slash < 0)
            break;
        // The search on head yields its last component as stored: the path as written asks
        // for exactly one entry (or, ending in a backslash, for the folder's entries).
        const QString head = s.left(slash);
        const auto names = fs.list(head, FileAttr::Directory | FileAttr::Hidden | FileAttr::System);
        // A name with a backslash in it (a legal Linux name, found by a wildcard) would read
        // as folders in the long path: the first name that is one component counts.
        if (!names)
            return QString();
        const auto first = std::find_if(names->cbegin(), names->cend(), isPathComponent);
        if (first == names->cend())
            return QString();
        acc += QLatin1Char('\\') + *first;
        start = slash + 1;
    }
    return s.left(2) + acc;
}

} // namespace qb
