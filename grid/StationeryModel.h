#pragma once
// The stationery files of the folder the grid shows: its folder and, in listing order, the
// bare name of every file. The folder scan fills it in slices; the grid and its screen-reader
// list read it, so that a folder of any size costs a name per file and nothing more.
#include <QAbstractListModel>
#include <QStringList>

namespace qb {

class StationeryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1 }; // folder and name: what applying it stores

    explicit StationeryModel(QObject* parent = nullptr);

    // Empties the model for the files of `folder` (which ends in a backslash), whose host
    // folder is `hostFolder` (empty: unknown).
    void reset(const QString& folder, const QString& hostFolder = {});
    // Appends files at the end, in this order.
    void append(const QStringList& names);

    QString folder() const { return m_folder; }
    int count() const { return int(m_names.size()); }
    // Row `row` counts from 0; an empty string outside the model.
    QString name(int row) const;
    QString path(int row) const;
    // The file a miniature of row `row` shows: path(row), or for a name that no Windows path
    // can hold (a Linux name with a backslash, which path(row) would read as folders) the
    // host file of that very name; empty when the host folder is unknown.
    QString page(int row) const;
    // The row of the file whose full path is `path`, compared without regard to case, from
    // row `from` on; -1 when none.
    int find(const QString& path, int from = 0) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString m_folder, m_hostFolder;
    QStringList m_names;
};

} // namespace qb
