#pragma once
// The threads of Qt's own that a window depends on. Qt's painting hands parts of a large fill or
// conversion to the global thread pool and waits for them; a part handed to a thread that could
// not be started (at the limit on processes, ulimit -u) never runs, and the window is mapped but
// never painted and takes no input. A thread Qt fails to start is told to the handler that
// vcl::SetThreadRefusedHandler set; the pool's threads are started before any window and kept.

namespace vcl {
// Before the Qt application object is made: from then on Qt's report of a thread it could not
// start goes to the handler (if one is set), every other message where it went before.
void WatchQtThreads();
// With the Qt application object made: starts the pool's few threads now and keeps them, so that
// painting never needs a new one. A thread that cannot be started is told to the handler.
void StartPoolThreads();
}  // namespace vcl
