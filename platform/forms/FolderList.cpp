/*
 * Shows one folder of a Windows-style file system as a flat list. The list holds the folder's
 * ancestors from the drive root down, then its subfolders. resolve turns typed or clicked text
 * into a full path with every component spelled as stored, and setPath accepts it only if every
 * component exists. rebuild then refills the list from m_path, reading each entry's full path,
 * depth and open flag from item data roles. m_current remembers the last folder per drive, so a
 * drive alone or a relative path continues from there. Double-click and Enter both lead to open,
 * which goes through setPath.
 */
#include "platform/forms/FolderList.h"
#include "platform/filesystem/EndRequest.h"
#include "platform/filesystem/FileSystem.h"
#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace qb {

const QString FolderList::kDeviceUnavailable = QStringLiteral("Device unavailable");
const QString FolderList::kPathNotFound = QStringLiteral("Path not found");

namespace {

// Per-item data: the full path, the indent level, and whether the entry is an ancestor (open) or a
// subfolder (closed).
constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kOpenRole = Qt::UserRole + 2;
constexpr int kIndent = 8; // pixels per level

class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        // Shifts the painted cell right by depth times kIndent: depth 2 starts 16 pixels in.
        o.rect.adjust(index.data(kDepthRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(p, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Widens the hint by the same indent, so nameCutEntries measures the indented width.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(index.data(kDepthRole).toInt() * kIndent, 0);
    }
};

QString joinPath(QChar drive, const QStringList& parts)
{
    // joinPath('C', {"a","b"}) gives "C:\a\b"; with no parts it gives the root "C:\".
    return QString(drive) + QStringLiteral(":\\") + parts.join(QLatin1Char('\\'));
}

QStringList partsOf(const QString& path)
{
    // Drops the three characters of "C:\": "C:\a\b" gives ["a","b"], and "C:\" gives an empty
    // list.
    return path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

} // namespace

FolderList::FolderList(const FileSystem& fs, QWidget* parent) : QListWidget(parent), m_fs(fs)
{
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // Opening rebuilds the list, which deletes the item the double-click is still being
    // delivered for: open once the click has been handled.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The path is copied out now, because the item is gone by the time the queued call runs.
        QMetaObject::invokeMethod(this, [this, path = item->data(kPathRole).toString()] { open(path); },
                                  Qt::QueuedConnection);
    });
}

QString FolderList::List(int i) const
{
    const QListWidgetItem* it = item(i);
    return it ? it->data(kPathRole).toString() : QString();
}

int FolderList::depth(int i) const
{
    const QListWidgetItem* it = item(i);
    return it ? it->data(kDepthRole).toInt() : -1;
}

bool FolderList::isOpen(int i) const
{
    const QListWidgetItem* it = item(i);
    return it && it->data(kOpenRole).toBool();
}

QChar FolderList::currentDrive() const
{
    if (!m_path.isEmpty())
        return m_path.at(0);
    const QList<QChar> drives = m_fs.drives();
    // With no drives at all this still answers C, which resolve then rejects as unavailable.
    if (drives.contains(QLatin1Char('C')) || drives.isEmpty())
        return QLatin1Char('C');
    return drives.first();
}

std::optional<QString> FolderList::resolve(const QString& input, QString* error) const
{
    QString p = input;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QChar drive = currentDrive();
    QString rest = p;
    // A drive prefix switches drive; "d:" with nothing after it leaves rest empty, meaning that
    // drive's current folder.
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter()) {
        drive = p.at(0).toUpper();
        rest = p.mid(2);
        if (rest.startsWith(QLatin1Char(' '))) // a drive list entry: "c: [drive_c]"
            rest.clear();
    }
    if (!m_fs.drives().contains(drive) || !m_fs.driveReady(drive)) {
        *error = kDeviceUnavailable;
        return std::nullopt;
    }

    QStringList parts;
    // Without a leading backslash the path is relative: it starts from the last folder chosen on
    // that drive, or its root. With m_current at C:\a, "..\b" goes from [a] to [] to [b].
    if (!rest.startsWith(QLatin1Char('\\')))
        parts = partsOf(m_current.value(drive, QString(drive) + QStringLiteral(":\\")));
    for (const QString& part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // ".." at the root stays at the root.
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        // Components are passed to m_fs.list as patterns, so a wildcard could match some other
        // folder's name.
        if (part.contains(QLatin1Char('*')) || part.contains(QLatin1Char('?'))) {
            *error = kPathNotFound;
            return std::nullopt;
        }
        // The stored name of the component, matched without regard to case.
        const QString parent = joinPath(drive, parts);
        // The component itself is the pattern. The first name returned that is a directory gives
        // the spelling stored on disk.
        const QString pattern = (parts.isEmpty() ? parent : parent + QLatin1Char('\\')) + part;
        const auto names = m_fs.list(pattern, FileAttr::Directory | FileAttr::Hidden | FileAttr::System);
        QString stored;
        if (names)
            for (const QString& n : *names)
                if (m_fs.isDirectory((parts.isEmpty() ? parent : parent + QLatin1Char('\\')) + n)) {
                    stored = n;
                    break;
                }
        if (stored.isEmpty()) {
            *error = kPathNotFound;
            return std::nullopt;
        }
        parts << stored;
    }
    return joinPath(drive, parts);
}

std::optional<QString> FolderList::setPath(const QString& path)
{
    QString error;
    const auto resolved = resolve(path, &error);
    if (!resolved)
        return error;
    // The same folder again: no rebuild and no Change.
    if (*resolved == m_path)
        return std::nullopt;
    m_path = *resolved;
    // Keyed by the drive letter, so coming back to this drive later resumes here.
    m_current.insert(m_path.at(0), m_path);
    rebuild();
    emit Change();
    return std::nullopt;
}

void FolderList::Refresh() { rebuild(); }

void FolderList::rebuild()
{
    clear();
    if (m_path.isEmpty())
        return;
    const QChar drive = m_path.at(0);
    const QStringList parts = partsOf(m_path);
    QStyle* st = style();
    const QIcon openIcon = st->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this);
    const QIcon closedIcon = st->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this);

    auto add = [&](const QString& text, const QString& full, int depth, bool isOpen) {
        auto* it = new QListWidgetItem(isOpen ? openIcon : closedIcon, text, this);
        it->setData(kPathRole, full);
        it->setData(kDepthRole, depth);
        it->setData(kOpenRole, isOpen);
        return it;
    };

    // The root entry is shown lowercase, as "c:\", at depth 0. Its data keeps the uppercase full
    // path.
    add(QString(drive.toLower()) + QStringLiteral(":\\"), joinPath(drive, {}), 0, true);
    for (int i = 0; i < parts.size(); ++i)
        add(parts.at(i), joinPath(drive, parts.mid(0, i + 1)), i + 1, true);
    // The last ancestor added is the chosen folder itself, selected once the subfolders are in.
    QListWidgetItem* current = item(count() - 1);

    // The root already ends in a backslash, so only deeper folders get one added.
    const QString base = parts.isEmpty() ? m_path : m_path + QLatin1Char('\\');
    if (const auto names = m_fs.list(base + QLatin1Char('*'), FileAttr::Directory)) {
        for (const QString& n : *names) {
            // A folder of 100,000 files is seconds of looking at each: a logout does not wait.
            if (EndRequest::raised())
                break;
            // A folder whose Linux name holds a backslash cannot be written as a Windows path:
            // joined to its parent's, the name would lead into other folders.
            if (n == QLatin1String(".") || n == QLatin1String("..") || !isPathComponent(n) || !m_fs.isDirectory(base + n))
                continue;
            // Subfolders sit one level below the chosen folder: the root's children are at depth
            // 1.
            add(n, base + n, int(parts.size()) + 1, false);
        }
    }
    setCurrentItem(current);
    nameCutEntries();
}

// An entry too long for the list's width is cut with an ellipsis: its tool tip names it whole.
void FolderList::nameCutEntries()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Measured against the viewport, so it has to be redone on every resize.
    const int room = viewport()->width();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        const bool cut = itemDelegate()->sizeHint(option, indexFromItem(it)).width() > room;
        it->setToolTip(cut ? it->text() : QString());
    }
}

void FolderList::resizeEvent(QResizeEvent* e)
{
    QListWidget::resizeEvent(e);
    nameCutEntries();
}

void FolderList::open(const QString& path)
{
    // A folder that has gone away since the list was read: show what is there now.
    if (setPath(path))
        rebuild();
}

void FolderList::keyPressEvent(QKeyEvent* e)
{
    // Enter opens the selected entry without waiting for a queued call, since no item event is
    // still being delivered. Every other key keeps the list's own handling.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (const QListWidgetItem* it = currentItem())
            open(it->data(kPathRole).toString());
        return;
    }
    QListWidget::keyPressEvent(e);
}

} // namespace qb
