#pragma once
// Which files a render worker can open, by Landlock: for reading, the folders of the
// pages it draws, the font folders, the folders of the system's programs and libraries
// (Qt's plugins, the character-set tables) and the thumbnail cache it looks pages up in;
// for writing, nothing; nothing can be run, made, removed or renamed anywhere. Where the
// kernel's Landlock is new enough, TCP connections, abstract Unix sockets and signals to
// processes outside the worker are refused as well.
//
// Landlock takes rights away for good, so a worker is fenced to the folder of the first
// page it is sent, and draws only pages of that folder (and below) from then on; the app
// starts another worker for another folder.
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::sandbox {

struct FileFence {
    int abi = 0;      // the kernel's Landlock ABI; 0: none
    QString problem;  // why the fence is not up, when it is not
    bool up() const { return problem.isEmpty() && abi > 0; }
};

// The kernel's Landlock ABI version, 0 when it has none (or it is disabled).
int landlockAbi();

// The folders every worker reads besides the pages': the system's, the font folders and
// the font caches, as fontconfig knows them now.
QStringList systemReadableFolders();

// Fences this process (its calling thread, and every thread it starts later: call it
// while it is the only thread) to reading `readable` and the system's folders.
FileFence fenceFiles(const QStringList& readable);

} // namespace qb::sandbox
