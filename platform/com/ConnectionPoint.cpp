#include "platform/com/ConnectionPoint.h"

#include "platform/com/Guard.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace com {

namespace {

// One advised sink. Fire keeps a shared reference while it calls, so a sink that unadvises
// itself from inside its own call is released only after that call has returned.
struct Connection {
    DWORD cookie;
    Ref<IDispatch> sink;  // the sink's event interface
    bool removed = false;
    std::vector<std::thread::id> callers;  // threads inside a call to this sink now

    // Calls on other threads than this one, which Unadvise has to wait for.
    bool BusyElsewhere() const {
        const auto self = std::this_thread::get_id();
        return std::any_of(callers.begin(), callers.end(), [self](std::thread::id t) { return t != self; });
    }
    bool BusyHere() const {
        return std::find(callers.begin(), callers.end(), std::this_thread::get_id()) != callers.end();
    }
};

}  // namespace

struct ConnectionPoint::State {
    IID eventInterface;
    std::mutex mutex;
    std::condition_variable callDone;
    std::vector<std::shared_ptr<Connection>> connections;
    DWORD nextCookie = 1;
};

Ref<ConnectionPoint> ConnectionPoint::Create(REFIID eventInterface) {
    return Ref(new ConnectionPoint(eventInterface));
}

ConnectionPoint::ConnectionPoint(REFIID eventInterface) : state_(std::make_unique<State>()) {
    state_->eventInterface = eventInterface;
}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid)
        return E_POINTER;
    *iid = state_->eventInterface;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    return Guarded([&] {
        auto connection = std::make_shared<Connection>();
        const HRESULT hr = sink->QueryInterface(state_->eventInterface, connection->sink.OutVoid());
        if (FAILED(hr))
            return hr;
        const std::lock_guard lock(state_->mutex);
        connection->cookie = state_->nextCookie++;
        state_->connections.push_back(std::move(connection));
        *cookie = state_->connections.back()->cookie;
        return S_OK;
    });
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    return Guarded([&] { return Remove(cookie); });
}

HRESULT ConnectionPoint::Remove(DWORD cookie) {
    std::shared_ptr<Connection> connection;
    Ref<IDispatch> released;  // released once the lock is dropped
    {
        std::unique_lock lock(state_->mutex);
        auto& all = state_->connections;
        const auto it =
            std::find_if(all.begin(), all.end(), [cookie](const auto& c) { return c->cookie == cookie; });
        if (it == all.end())
            return CONNECT_E_NOCONNECTION;
        connection = std::move(*it);
        all.erase(it);
        connection->removed = true;
        // A call on this very thread is the caller's own stack (the sink unadvising from
        // inside its call): waiting for it would never end. It finishes after we return,
        // and the last Fire holding the connection releases the sink.
        state_->callDone.wait(lock, [&] { return !connection->BusyElsewhere(); });
        if (!connection->BusyHere())
            released = std::move(connection->sink);
    }
    return S_OK;
}

void ConnectionPoint::Fire(const std::function<void(IDispatch&)>& call) {
    std::vector<std::shared_ptr<Connection>> snapshot;
    {
        const std::lock_guard lock(state_->mutex);
        snapshot = state_->connections;
    }
    const auto self = std::this_thread::get_id();
    for (const auto& connection : snapshot) {
        IDispatch* sink;
        {
            const std::lock_guard lock(state_->mutex);
            if (connection->removed)
                continue;
            connection->callers.push_back(self);
            sink = connection->sink.get();
        }
        // Leaves the callers even when the call throws, or Unadvise would wait forever.
        struct Leave {
            State& state;
            Connection& connection;
            std::thread::id self;
            ~Leave() {
                {
                    const std::lock_guard lock(state.mutex);
                    auto& callers = connection.callers;
                    callers.erase(std::find(callers.begin(), callers.end(), self));
                }
                state.callDone.notify_all();
            }
        } leave{*state_, *connection, self};
        call(*sink);
    }
}

}  // namespace com
