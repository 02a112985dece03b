/*
 * Connects a component to a COM server and passes the server's events to it. GetServer finds or
 * creates the object, and ConnectEvents registers the sink at the server's connection point, after
 * which calls reach InvokeEvent through the sink's Invoke. The server can hold the sink longer
 * than the component lives, so the sink keeps a plain pointer under a mutex, and CutOffEvents
 * clears it before the component goes.
 */
#include "platform/vcl/OleServer.h"

#include "platform/com/Com.h"
#include "platform/com/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinUser.h"

#include <string>

namespace {

// The system's text for a status, trimmed of trailing blanks, line breaks and full stops;
// "OLE error %.8x" where the system has none.
AnsiString OleSysErrorMessage(HRESULT status) {
    LPSTR text = nullptr;
    std::string message;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the variable
    // passed as the buffer, hence the cast; LocalFree must release it.
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                       static_cast<DWORD>(status), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0,
                       nullptr) != 0 &&
        text) {
        message = text;
        LocalFree(text);
        // Unsigned: bytes of a multi-byte code page are no blanks.
        while (!message.empty() &&
               (static_cast<unsigned char>(message.back()) <= ' ' || message.back() == '.'))
            message.pop_back();
    }
    // Also covers a system text that trimming left empty. E_FAIL would read "OLE error 80004005".
    if (message.empty()) {
        char buffer[32];
        wsprintfA(buffer, sizeof buffer, "OLE error %.8x", static_cast<unsigned>(status));
        message = buffer;
    }
    return AnsiString(message);
}

[[noreturn]] void RaiseOleSysError(HRESULT status) { throw EOleSysError(OleSysErrorMessage(status), status); }

struct ConnectKindName {
    const char* name;
    TConnectKind kind;
};
constexpr ConnectKindName kConnectKinds[] = {
    {"ckRunningOrNew", ckRunningOrNew},           {"ckNewInstance", ckNewInstance},
    {"ckRunningInstance", ckRunningInstance},     {"ckRemote", ckRemote},
    {"ckAttachToInterface", ckAttachToInterface},
};

}  // namespace

com::Ref<TServerEventDispatch> TServerEventDispatch::Create(TOleServer* server) {
    return com::Ref(new TServerEventDispatch(server));
}

HRESULT TServerEventDispatch::QueryInterface(REFIID riid, void** object) {
    return com::Guarded([&] {
        // Connection points commonly ask a sink for the event interface itself, so that ID is
        // answered with the IDispatch pointer. GUID_NULL is excluded because it marks a server
        // without events. After CutOff only the base class's interfaces remain.
        if (object && riid != IUnknown::iid && riid != IDispatch::iid) {
            std::lock_guard lock(mutex_);
            if (server_ && riid != GUID_NULL && riid == server_->ServerData().EventIID) {
                AddRef();
                *object = static_cast<IDispatch*>(this);
                return S_OK;
            }
        }
        return ComObject::QueryInterface(riid, object);
    });
}

HRESULT TServerEventDispatch::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*) {
    // Stands in for null params, since InvokeEvent takes a reference.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A handler's error must not cross into the service's thread: the event is still delivered.
    com::Guarded([&] {
        // Held across the call, so that once CutOff has returned no handler runs.
        std::lock_guard lock(mutex_);
        if (server_)
            server_->InvokeEvent(id, params ? *params : none);
        return S_OK;
    });
    return S_OK;
}

// Waits while another thread is inside a handler. Called from within a handler, it passes straight
// through, because the mutex is recursive.
void TServerEventDispatch::CutOff() {
    std::lock_guard lock(mutex_);
    server_ = nullptr;
}

// The sink only stores the pointer here and reads ServerData when queried, so it can be made
// before a derived class has filled in the IDs.
TOleServer::TOleServer(TComponent* owner)
    : TComponent(owner), eventSink_(TServerEventDispatch::Create(this)) {}

TOleServer::~TOleServer() { CutOffEvents(); }

bool TOleServer::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name == "AutoConnect" && std::holds_alternative<bool>(value)) {
        autoConnect_ = std::get<bool>(value);
        return true;
    }
    if (name == "ConnectKind" && std::holds_alternative<TIdentifier>(value)) {
        for (const auto& entry : kConnectKinds) {
            if (std::get<TIdentifier>(value).name.view() == entry.name) {
                connectKind_ = entry.kind;
                return true;
            }
        }
        return false;
    }
    return TComponent::SetProperty(name, value);
}

// Connecting waits until here so that ConnectKind counts wherever it stands in the layout relative
// to AutoConnect.
void TOleServer::Loaded() {
    TComponent::Loaded();
    if (autoConnect_)
        Connect();
}

// The caller owns the returned reference and must release it.
IUnknown* TOleServer::GetServer() {
    IUnknown* server = nullptr;
    HRESULT status = E_NOTIMPL;  // remote servers and attaching are not offered
    switch (connectKind_) {
    case ckRunningOrNew:
    case ckRunningInstance:
        status = GetActiveObject(serverData_.ClassID, nullptr, &server);
        // For ckRunningInstance a failure stands and is raised below. For ckRunningOrNew it falls
        // through, and the status of CoCreateInstance replaces it.
        if (SUCCEEDED(status) || connectKind_ == ckRunningInstance)
            break;
        [[fallthrough]];
    case ckNewInstance:
        status = CoCreateInstance(serverData_.ClassID, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IUnknown::iid, reinterpret_cast<LPVOID*>(&server));
        break;
    case ckRemote:
    case ckAttachToInterface:
        break;
    }
    // A call that succeeds but yields no object is raised as E_POINTER, so the exception carries a
    // failure code either way.
    if (FAILED(status) || !server)
        RaiseOleSysError(FAILED(status) ? status : E_POINTER);
    return server;
}

namespace {
// The server's connection point for `eventIID`, or nothing.
com::Ref<IConnectionPoint> FindEventPoint(IUnknown* server, REFIID eventIID) {
    com::Ref<IConnectionPointContainer> container;
    com::Ref<IConnectionPoint> point;
    if (server && SUCCEEDED(server->QueryInterface(IConnectionPointContainer::iid, container.OutVoid())) &&
        FAILED(container->FindConnectionPoint(eventIID, point.Out())))
        point.Reset();
    return point;
}
}  // namespace

// Does nothing once CutOffEvents has dropped the sink. The cookie is kept only when Advise
// succeeds; zero means there is no connection to undo.
void TOleServer::ConnectEvents(IUnknown* server) {
    if (!eventSink_ || serverData_.EventIID == GUID_NULL)
        return;
    if (const auto point = FindEventPoint(server, serverData_.EventIID)) {
        DWORD cookie = 0;
        if (SUCCEEDED(point->Advise(static_cast<IDispatch*>(eventSink_.get()), &cookie)))
            eventCookie_ = cookie;
    }
}

// Needs the server that ConnectEvents was given, while its reference is still held. The cookie is
// cleared only after Unadvise succeeds, so a later call can try again.
void TOleServer::DisconnectEvents(IUnknown* server) {
    if (eventCookie_ == 0)
        return;
    if (const auto point = FindEventPoint(server, serverData_.EventIID)) {
        if (SUCCEEDED(point->Unadvise(eventCookie_)))
            eventCookie_ = 0;
    }
}

// A second call finds no sink and returns. CutOff has to come before Reset: the server may keep
// the sink alive, and its later events must find no component.
void TOleServer::CutOffEvents() {
    if (!eventSink_)
        return;
    eventSink_->CutOff();
    eventSink_.Reset();
}
