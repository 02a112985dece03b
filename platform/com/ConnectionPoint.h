#pragma once
// A connection point for servers: keeps the advised sinks of one event interface and
// calls them. Fire may run on any thread; once Unadvise has returned, that sink is
// never called again.

#include "platform/com/Ref.h"
#include "platform/com/Unknown.h"

#include <functional>
#include <memory>

namespace com {

class ConnectionPoint final : public ComObject<ConnectionPoint, IConnectionPoint> {
public:
    // The point keeps no pointer to its container, so a client may go on holding it after
    // the container is gone.
    static Ref<ConnectionPoint> Create(REFIID eventInterface);

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;  // cookies count from 1
    HRESULT Unadvise(DWORD cookie) override;                 // CONNECT_E_NOCONNECTION if unknown

    // Calls `call` for every sink advised now, each queried for the event interface.
    void Fire(const std::function<void(IDispatch&)>& call);

private:
    explicit ConnectionPoint(REFIID eventInterface);
    ~ConnectionPoint() override;
    HRESULT Remove(DWORD cookie);
    friend ComObject;

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace com
