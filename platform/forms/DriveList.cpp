/*
 * Fills a combo box with the file system's drive letters and keeps m_letter as the chosen drive.
 * Change is raised only when that letter actually changes. Refresh refills the entries with
 * signals blocked and sets m_letter directly, so refilling never raises Change. A user's pick
 * arrives through activated, and setDrive goes through the same choose step.
 */
#include "platform/forms/DriveList.h"
#include "platform/filesystem/FileSystem.h"
#include "platform/forms/FolderList.h"
#include <QFileInfo>

namespace qb {

DriveList::DriveList(const FileSystem& fs, QWidget* parent) : QComboBox(parent), m_fs(fs)
{
    setEditable(false);
    Refresh();
    connect(this, &QComboBox::activated, this, &DriveList::choose);
}

void DriveList::Refresh()
{
    const QSignalBlocker quiet(this);
    clear();
    for (QChar letter : m_fs.drives()) {
        const auto host = m_fs.toHost(QString(letter) + QStringLiteral(":\\"));
        // A host path with no file name, such as a root, shows the whole host path instead; a
        // drive the file system cannot map shows empty brackets.
        QString name = host ? QFileInfo(*host).fileName() : QString();
        if (name.isEmpty() && host)
            name = *host;
        addItem(QStringLiteral("%1: [%2]").arg(letter.toLower()).arg(name), QVariant(QString(letter)));
    }
    // Start on C: where the prefix has it, as Windows does.
    int index = findData(m_letter.isNull() ? QStringLiteral("C") : QString(m_letter));
    if (index < 0)
        index = count() > 0 ? 0 : -1;
    setCurrentIndex(index);
    // Set here rather than through choose, so a refill that moves the choice to another letter
    // raises no Change.
    m_letter = index >= 0 ? itemData(index).toString().at(0) : QChar();
}

QString DriveList::Drive() const { return currentText(); }

std::optional<QString> DriveList::setDrive(const QString& drive)
{
    const int index = drive.isEmpty() ? -1 : findData(QString(drive.at(0).toUpper()));
    if (index < 0)
        return FolderList::kDeviceUnavailable;
    setCurrentIndex(index);
    // setCurrentIndex does not raise activated, so choose is called by hand.
    choose(index);
    return std::nullopt;
}

void DriveList::choose(int index)
{
    if (index < 0)
        return;
    const QChar letter = itemData(index).toString().at(0);
    if (letter == m_letter)
        return;
    m_letter = letter;
    emit Change();
}

} // namespace qb
