#pragma once
// The Wine fixtures that the registry benchmarks grow their prefixes from, and the one
// way they write a file: a benchmark on a file it could not write would measure nothing.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace qbbench {

inline QByteArray readFixture(const char* name)
{
    QFile f(QStringLiteral(QB_FIXTURES_DIR "/wine-prefix/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture %s", name);
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace qbbench
