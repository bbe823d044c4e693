/*
 * Builds a temporary prefix and settings folder, and finds files shipped with the sources. The
 * TempPrefix constructor throws rather than leave a test on a half-made prefix: it does so when
 * the temporary folder is invalid or when qb::Prefix::ensure returns an error message. fixture and
 * copyDemoPrefix resolve their paths through sourcePath, which falls back to the working directory
 * when QB_SOURCE_DIR is unset.
 */
#include "tests/support/TempPrefix.h"
#include "platform/filesystem/Prefix.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace qbtest {

TempPrefix::TempPrefix()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    if (auto err = qb::Prefix::ensure(root()))
        throw std::runtime_error(err->toStdString());
    QDir().mkpath(settings());
}

QString TempPrefix::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString path = driveC() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A short write throws too, so a test never reads a truncated page.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

QString sourcePath(const QString& relative)
{
    return qEnvironmentVariable("QB_SOURCE_DIR", QStringLiteral(".")) + QLatin1Char('/') + relative;
}

} // namespace qbtest

namespace qbtest {

QByteArray fixture(const QString& relative)
{
    QFile f(sourcePath(QStringLiteral("tests/fixtures/") + relative));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + f.fileName().toStdString() + " (is QB_SOURCE_DIR set?)");
    return f.readAll();
}

// If to already exists, cp -a copies into it as to/prefix, so the user.reg check fails and this
// returns false.
bool copyDemoPrefix(const QString& to)
{
    // cp keeps the drive links of dosdevices/ as links.
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), sourcePath(QStringLiteral("assets/demo/prefix")), to}) == 0
           && QFile::exists(to + QStringLiteral("/user.reg"));
}

} // namespace qbtest
