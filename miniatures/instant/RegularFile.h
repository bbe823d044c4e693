#pragma once
// Reads the files a page names (the page itself, its style sheets and its pictures), but
// only when they are regular files. A page can name a FIFO, whose open or read waits for
// a writer that never comes, a device such as /dev/zero that never ends, or a folder;
// none of them is a page, a style sheet or a picture, and the render must always return.
// Nor is a file of the kernel's: whatever lies under /dev, /proc or /sys, or on the
// kernel's proc or sys file systems wherever they are mounted (/proc/version and
// /proc/self/environ look like regular files), is refused as not regular.
// Symbolic links are followed: the checks apply to what they point at, as opened.
#include <QByteArray>
#include <QString>

namespace qb::render {

struct RegularFile {
    enum class Status { Ok, Missing, NotRegular, TooLarge, Unreadable };
    Status status = Status::Missing;
    QByteArray bytes; // the whole file when Ok
    bool ok() const { return status == Status::Ok; }
};

// Reads the file at path when it is a regular file of at most maxBytes.
RegularFile readRegularFile(const QString& path, qint64 maxBytes);

// What readRegularFile would say of the file, without reading it (bytes stay empty).
RegularFile::Status regularFileStatus(const QString& path, qint64 maxBytes);

} // namespace qb::render
