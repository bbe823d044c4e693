#pragma once
// A folder list on Windows paths: the chosen folder's ancestors from the drive root down,
// shown open, then its subfolders, shown closed, each indented by its depth. A double-click
// or Enter on an entry opens that folder. Setting Path raises Change before it returns
// whenever the folder changes.
#include <QListWidget>
#include <QMap>
#include <optional>

namespace qb {

class FileSystem;

class FolderList : public QListWidget {
    Q_OBJECT
public:
    // The run time's texts for the two ways a path can fail.
    static const QString kDeviceUnavailable;
    static const QString kPathNotFound;

    explicit FolderList(const FileSystem& fs, QWidget* parent = nullptr);

    // The chosen folder: "C:\" for a root, "C:\dir\sub" otherwise, with every component as
    // the file system stores it. Empty until a folder has been chosen.
    QString Path() const { return m_path; }

    // Accepts an absolute path ("C:\dir"), a drive alone ("C:", or a drive list entry such
    // as "c: [drive_c]"), which means the current folder of that drive, a path from the
    // root of the current drive ("\dir"), or one relative to the current folder ("sub",
    // "..", and the empty text for the current folder itself). On failure returns the
    // error text and leaves list and path as they were.
    std::optional<QString> setPath(const QString& path);

    // The entries as shown: count, full path and depth of entry i.
    int ListCount() const { return count(); }
    QString List(int i) const;
    int depth(int i) const;
    bool isOpen(int i) const;

    // Reads the current folder again.
    void Refresh();

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::optional<QString> resolve(const QString& path, QString* error) const;
    QChar currentDrive() const;
    void rebuild();
    void open(const QString& path);
    void nameCutEntries();

    const FileSystem& m_fs;
    QString m_path;
    QMap<QChar, QString> m_current; // the last folder chosen on each drive
};

} // namespace qb
