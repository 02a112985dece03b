// Preloaded into a Qt program (LD_PRELOAD) to measure how long its GUI event loop goes without
// turning: a 5 ms precise timer on the GUI thread, and the longest gap between its ticks.
// The program itself knows nothing of it. With FAYIN_STALL_LOG=FILE set, FILE receives at exit:
//   start_ms  N   from the application object's creation to the first tick
//   max_gap_ms N  the longest gap between two ticks after the first
//   max_gap_at_ms N   monotonic time of the tick that ended it
//   gap_ms AT N   every gap over 16 ms, with the monotonic time of the tick that ended it
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Watch {
    const char* log = nullptr;
    double created = 0, last = 0, maxGap = 0, maxGapAt = 0, firstTick = 0;
    std::vector<std::pair<double, double>> longGaps;
};

Watch watch;

void Tick() {
    const double now = NowMs();
    if (watch.firstTick == 0) {
        watch.firstTick = now;
    } else {
        const double gap = now - watch.last;
        if (gap > watch.maxGap) {
            watch.maxGap = gap;
            watch.maxGapAt = now;
        }
        if (gap > 16)
            watch.longGaps.emplace_back(now, gap);
    }
    watch.last = now;
}

void Report() {
    FILE* out = std::fopen(watch.log, "w");
    if (!out)
        return;
    std::fprintf(out, "start_ms %.3f\nmax_gap_ms %.3f\nmax_gap_at_ms %.3f\n", watch.firstTick - watch.created,
                 watch.maxGap, watch.maxGapAt);
    for (const auto& [at, gap] : watch.longGaps)
        std::fprintf(out, "gap_ms %.3f %.3f\n", at, gap);
    std::fclose(out);
}

// Runs inside the application object's constructor, on the GUI thread.
void Install() {
    watch.created = NowMs();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, &Tick);
    // The event dispatcher may not exist yet this early; a posted call starts the timer once
    // the loop first turns.
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    std::atexit(Report);
}

__attribute__((constructor)) void Arm() {
    watch.log = std::getenv("FAYIN_STALL_LOG");
    if (watch.log && *watch.log)
        qAddPreRoutine(Install);
}

}  // namespace
