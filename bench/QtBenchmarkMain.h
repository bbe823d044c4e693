#pragma once
// The main of a benchmark program that needs a Qt application: the offscreen platform
// unless another is asked for (the refiner's benchmark runs under xvfb-run), the
// application, Google Benchmark's own arguments, then what the program registers once the
// application exists, then the runs.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

namespace qbbench {

inline int runInApplication(int argc, char** argv, const std::function<void()>& registerMore = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (registerMore)
        registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qbbench
