#include "platform/vcl/QtThreads.h"

#include "platform/vcl/Forms.h"

#include <QMessageLogContext>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Enough for the window's fills to go on in parallel with a few parts each; a pool of the
// machine's size would take a thread per core, each one more that can be refused.
constexpr int kPoolThreads = 2;

std::atomic<vcl::ThreadRefusedHandler> refused = nullptr;
QtMessageHandler previous = nullptr;

// Qt's words for a thread it could not start, followed by the system's reason in parentheses.
constexpr char kRefusal[] = "QThread::start: Thread creation error";

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (const auto handler = refused.load(); handler && message.startsWith(QLatin1String(kRefusal))) {
        QString why = message.mid(int(sizeof kRefusal) - 1).trimmed();
        if (why.startsWith('(') && why.endsWith(')'))
            why = why.mid(1, why.size() - 2);
        handler(why.toLocal8Bit().constData());
    }
    if (previous) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

}  // namespace

void vcl::SetThreadRefusedHandler(ThreadRefusedHandler handler) { refused = handler; }

void vcl::WatchQtThreads() {
    static const bool installed = [] {
        previous = qInstallMessageHandler(Watch);
        return true;
    }();
    (void)installed;
}

void vcl::StartPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool)
        return;
    pool->setMaxThreadCount(kPoolThreads);
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all are running, so that the pool starts a new thread
    // for every one rather than reusing the first. Shared: a task may still be leaving its wait
    // when this returns. Not waitForDone, which would end the threads it means to keep.
    struct Gate {
        QSemaphore running, release;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < kPoolThreads; ++i)
        pool->start([gate] {
            gate->running.release();
            gate->release.acquire();
        });
    const bool all = gate->running.tryAcquire(kPoolThreads, 10000);
    gate->release.release(kPoolThreads);
    if (!all)
        if (const auto handler = refused.load())
            handler("the threads of Qt's painting did not start within 10 s");
}
