#pragma once
// A fresh prefix and settings folder in a temporary folder, removed afterwards.
#include <QString>
#include <QTemporaryDir>

namespace qbtest {

class TempPrefix {
public:
    TempPrefix();
    QString root() const { return m_dir.path() + QStringLiteral("/prefix"); }
    QString settings() const { return m_dir.path() + QStringLiteral("/settings"); }
    QString driveC() const { return root() + QStringLiteral("/drive_c"); }
    QString base() const { return m_dir.path(); }
    // Writes a file below drive_c ("dir/a.htm"), creating folders as needed.
    QString writeFile(const QString& relative, const QByteArray& bytes = "<html></html>") const;

private:
    QTemporaryDir m_dir;
};

// Files shipped with the sources (QB_SOURCE_DIR) and the shared kit beside the checkout.
QString sourcePath(const QString& relative);
// The bytes of a file under tests/fixtures; throws when it is missing, so that a test
// fails rather than passing on nothing.
QByteArray fixture(const QString& relative);
// A copy of the demo prefix (one identity with Outlook Express 6.0), drive links included;
// false when it could not be made.
bool copyDemoPrefix(const QString& to);

} // namespace qbtest
