// Applies stationery to a prefix over and over, for the tests that kill writers and run
// two of them at once.
//   registry_writer PREFIX loop STEM [COUNT]   applies STEM0.htm, STEM1.htm, ... (forever without COUNT)
//   registry_writer PREFIX serve               applies each name read from standard input, answers "ok"
#include "oesettings/StationeryStore.h"
#include "platform/filesystem/Prefix.h"
#include "platform/registry/PrefixRegistry.h"
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const qb::Prefix prefix(QString::fromLocal8Bit(argv[1]));
    qb::PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    qb::StationeryStore store(reg, nullptr);
    const std::string mode = argv[2];
    if (mode == "loop" && argc >= 4) {
        const QString stem = QString::fromLocal8Bit(argv[3]);
        const long count = argc >= 5 ? std::stol(argv[4]) : -1;
        bool ok = true;
        for (long i = 0; count < 0 || i < count; ++i) {
            const QString name = stem + QString::number(i) + QStringLiteral(".htm");
            ok = store.ApplyStationery(name, QStringLiteral("C:\\Stat\\") + name) && ok;
        }
        return ok && reg.problems().isEmpty() ? 0 : 1;
    }
    if (mode == "serve") {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString name = QString::fromStdString(line);
            std::printf(store.ApplyStationery(name, QStringLiteral("C:\\Stat\\") + name) ? "ok\n" : "failed\n");
            std::fflush(stdout);
        }
        return reg.problems().isEmpty() ? 0 : 1;
    }
    return 2;
}
