#pragma once
// The automation-server component: binds a component to an object of the class registry
// and receives that object's events through a sink made with the component.

#include "platform/com/Ref.h"
#include "platform/com/Unknown.h"
#include "platform/vcl/Classes.h"

#include <mutex>

enum TConnectKind { ckRunningOrNew, ckNewInstance, ckRunningInstance, ckRemote, ckAttachToInterface };

struct TServerData {
    CLSID ClassID = GUID_NULL;
    IID IntfIID = GUID_NULL;   // the default interface
    IID EventIID = GUID_NULL;  // GUID_NULL: the server has no events
};

class TOleServer;

// The event sink: serves the server's event interface as an IDispatch and hands each call
// to the component's InvokeEvent. Events arrive on the server's threads, so the link to the
// component is guarded; CutOff ends it for good.
class TServerEventDispatch final : public com::ComObject<TServerEventDispatch, IDispatch> {
public:
    static com::Ref<TServerEventDispatch> Create(TOleServer* server);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result) override;
    void CutOff();

private:
    explicit TServerEventDispatch(TOleServer* server) : server_(server) {}

    // Recursive: a handler may cause another event on its own thread.
    std::recursive_mutex mutex_;
    TOleServer* server_;
};

class TOleServer : public TComponent {
public:
    explicit TOleServer(TComponent* owner);
    ~TOleServer() override;

    bool AutoConnect() const { return autoConnect_; }
    TConnectKind ConnectKind() const { return connectKind_; }
    void SetConnectKind(TConnectKind value) { connectKind_ = value; }
    const TServerData& ServerData() const { return serverData_; }

    // "AutoConnect" (bool) and "ConnectKind" (an identifier such as ckRunningOrNew).
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;
    // With AutoConnect, connects once the layout is read; a failure raises as Connect does.
    void Loaded() override;

protected:
    virtual void InitServerData() = 0;
    // A new reference to the server object, obtained as ConnectKind asks. Raises EOleSysError
    // when it cannot be had.
    virtual IUnknown* GetServer();
    virtual void InvokeEvent(DISPID id, DISPPARAMS& params) = 0;

public:
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;

protected:
    TServerData& MutableServerData() { return serverData_; }
    // Advises the sink on the server's event interface; a failure leaves it without events.
    void ConnectEvents(IUnknown* server);
    void DisconnectEvents(IUnknown* server);
    // The most derived class calls this from its destructor, so that no event reaches it
    // half-destroyed; the base destructor calls it again for a class that does not.
    void CutOffEvents();

private:
    friend TServerEventDispatch;

    bool autoConnect_ = false;
    TConnectKind connectKind_ = ckRunningOrNew;
    TServerData serverData_;
    com::Ref<TServerEventDispatch> eventSink_;
    DWORD eventCookie_ = 0;
};
