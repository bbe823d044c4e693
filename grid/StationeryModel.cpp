#include "grid/StationeryModel.h"
#include "platform/filesystem/FileSystem.h"

namespace qb {

StationeryModel::StationeryModel(QObject* parent) : QAbstractListModel(parent) {}

void StationeryModel::reset(const QString& folder, const QString& hostFolder)
{
    beginResetModel();
    m_folder = folder;
    m_hostFolder = hostFolder;
    m_names.clear();
    m_names.squeeze();
    endResetModel();
}

void StationeryModel::append(const QStringList& names)
{
    if (names.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(names.size()) - 1);
    m_names.append(names);
    endInsertRows();
}

QString StationeryModel::name(int row) const { return row >= 0 && row < count() ? m_names.at(row) : QString(); }

QString StationeryModel::path(int row) const { return row >= 0 && row < count() ? m_folder + m_names.at(row) : QString(); }

QString StationeryModel::page(int row) const
{
    const QString n = name(row);
    if (isPathComponent(n))
        return path(row);
    return m_hostFolder.isEmpty() ? QString() : m_hostFolder + QLatin1Char('/') + n;
}

int StationeryModel::find(const QString& path, int from) const
{
    // One comparison of the folder, then names alone: no path is built per file. A path
    // with a backslash after the folder names a file of a folder below, even where a Linux
    // name here reads the same.
    if (path.size() <= m_folder.size() || !path.startsWith(m_folder, Qt::CaseInsensitive))
        return -1;
    const QStringView name = QStringView(path).mid(m_folder.size());
    if (name.contains(QLatin1Char('\\')))
        return -1;
    for (int row = std::max(0, from); row < count(); ++row)
        if (m_names.at(row).size() == name.size() && name.compare(m_names.at(row), Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

int StationeryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant StationeryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return name(index.row());
    case PathRole: return path(index.row());
    default: return {};
    }
}

} // namespace qb
