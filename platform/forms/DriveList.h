#pragma once
// A drive list: the drive letters of the file system, each with the name of the folder it
// stands for ("c: [drive_c]"), one of them chosen. Change is raised when the chosen drive
// changes, by the user or by the code.
#include <QComboBox>
#include <optional>

namespace qb {

class FileSystem;

class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(const FileSystem& fs, QWidget* parent = nullptr);

    // The entry of the chosen drive, as shown.
    QString Drive() const;
    QChar driveLetter() const { return m_letter; }
    // Only the first character counts (so "c:\dir" and "c: [drive_c]" both name drive C).
    // Returns the error text for a letter that names no drive; the choice is then unchanged.
    std::optional<QString> setDrive(const QString& drive);

    // Reads the drive letters again.
    void Refresh();

signals:
    void Change();

private:
    void choose(int index);
    const FileSystem& m_fs;
    QChar m_letter;
};

} // namespace qb
