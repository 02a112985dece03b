/*
 * Drives an X11 client from outside over one display connection: it fakes mouse and key input,
 * watches top-level windows come and go, and serves the clipboard. Incoming events are read in
 * PumpOnce, which passes each to State::Handle; that updates the window lists and ping counter or
 * answers a clipboard request. WaitMapped and Sync pump until their condition holds or the
 * deadline passes, while the other calls only send requests or read what was recorded. Open must
 * succeed first, and clipboard requests get answers only while someone pumps.
 */
#include "bench/e2e/probe/XDriver.h"

#include "bench/e2e/probe/Clock.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <poll.h>

struct probe::XDriver::State {
    Display* display = nullptr;
    Window root = 0;
    Window clipboardOwner = 0;
    Atom protocols = 0, ping = 0, deleteWindow = 0, netWmName = 0, utf8 = 0, netWmPid = 0, clipboard = 0,
         targets = 0, textPlainUtf8 = 0;
    std::vector<MappedWindow> mapped;  // in order of mapping, while shown
    // Entries stay after unmapping, so a window shown only briefly can still be found; one mapped
    // twice appears twice.
    std::vector<MappedWindow> everMapped;
    // Serial of the last ping sent and the highest serial that came back.
    long pingSent = 0, pingAnswered = 0;
    std::string clipboardText;

    // Prefers the UTF-8 title and falls back to the older WM_NAME; the result is empty when the
    // window has neither.
    std::string NameOf(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        // The length 1024 counts 32-bit units, so at most 4096 bytes of the title are read.
        if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &items,
                               &after, &data) == Success &&
            data) {
            name.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
            return name;
        }
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain) {
            name = plain;
            XFree(plain);
        }
        return name;
    }

    bool Ping(Window window, std::int64_t deadline, XDriver& driver);
    // A WM_PROTOCOLS message, as the window manager sends it.
    void SendProtocol(Window window, Atom protocol, long data1, long data2);

    void Answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor it was refused, and stays so for a target not handled below.
        reply.xselection.property = None;
        // Older clients may leave the property unset; by convention the target's name then serves
        // as the property.
        const Atom property = request.property != None ? request.property : request.target;
        if (request.target == targets) {
            const Atom offered[] = {targets, utf8, textPlainUtf8};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.xselection.property = property;
        } else if (request.target == utf8 || request.target == textPlainUtf8) {
            // One property: Xlib sends it as a big request, well within the server's limit for 1 MB.
            XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(clipboardText.data()),
                            int(clipboardText.size()));
            reply.xselection.property = property;
        }
        // Sent after the property is written, because the requestor reads the property as soon as
        // this arrives.
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }

    // `at` is the time the event was taken from the queue, so a window's map time includes any
    // delay before pumping.
    void Handle(const XEvent& event, std::int64_t at) {
        switch (event.type) {
        case MapNotify:
            // Override-redirect windows, such as menus and tooltips, bypass the window manager and
            // are not recorded.
            if (event.xmap.event == root && !event.xmap.override_redirect) {
                MappedWindow shown{event.xmap.window, NameOf(event.xmap.window), at};
                mapped.push_back(shown);
                everMapped.push_back(shown);
            }
            break;
        case UnmapNotify:
        case DestroyNotify: {
            const Window gone = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
            std::erase_if(mapped, [gone](const MappedWindow& m) { return m.window == gone; });
            break;
        }
        case ClientMessage:
            // A client answers a ping by sending the same message back to the root, so l[1] still
            // holds our serial. Taking the maximum keeps a late answer from moving the counter
            // back.
            if (event.xclient.message_type == protocols && Atom(event.xclient.data.l[0]) == ping &&
                event.xclient.window == root)
                pingAnswered = std::max(pingAnswered, long(event.xclient.data.l[1]));
            break;
        case SelectionRequest:
            Answer(event.xselectionrequest);
            break;
        default:
            break;
        }
    }
};

probe::XDriver::XDriver() : state_(std::make_unique<State>()) {}

// Closing the connection also destroys the clipboard window on the server. The display is null if
// Open was never called or could not connect.
probe::XDriver::~XDriver() {
    if (state_->display)
        XCloseDisplay(state_->display);
}

bool probe::XDriver::Open(std::string* error) {
    State& s = *state_;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) {
        *error = "cannot open the X display";
        return false;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(s.display, &event, &errorBase, &major, &minor)) {
        *error = "the X server has no XTest extension";
        return false;
    }
    s.root = DefaultRootWindow(s.display);
    // Substructure events on the root: every top-level map. Qt sends its ping replies to the
    // root's structure listeners.
    XSelectInput(s.display, s.root, SubstructureNotifyMask | StructureNotifyMask);
    auto atom = [&s](const char* name) { return XInternAtom(s.display, name, False); };
    s.protocols = atom("WM_PROTOCOLS");
    s.ping = atom("_NET_WM_PING");
    s.deleteWindow = atom("WM_DELETE_WINDOW");
    s.netWmName = atom("_NET_WM_NAME");
    s.utf8 = atom("UTF8_STRING");
    s.netWmPid = atom("_NET_WM_PID");
    s.clipboard = atom("CLIPBOARD");
    s.targets = atom("TARGETS");
    s.textPlainUtf8 = atom("text/plain;charset=utf-8");
    // Never mapped: it exists only to own the selection.
    s.clipboardOwner = XCreateSimpleWindow(s.display, s.root, 0, 0, 1, 1, 0, 0, 0);
    // Waits until the server has processed the event selection, so windows mapped after Open
    // returns are reported. False keeps events already queued.
    XSync(s.display, False);
    return true;
}

// Handles at most one event. True means the caller may go on, even if nothing arrived; false means
// the queue was empty and the deadline has passed. Events already queued are handled even after
// the deadline.
bool probe::XDriver::PumpOnce(std::int64_t deadline) {
    State& s = *state_;
    if (XPending(s.display) == 0) {
        const std::int64_t left = deadline - NowNs();
        if (left <= 0)
            return false;
        // The time left is rounded up to whole milliseconds: 300,000 ns gives 1, not 0, which
        // would make poll return at once and spin.
        pollfd fd{ConnectionNumber(s.display), POLLIN, 0};
        // Wake at least every 5 ms so callers may also watch things other than the display.
        poll(&fd, 1, int(std::min<std::int64_t>(5, (left + kMs - 1) / kMs)));
        if (XPending(s.display) == 0)
            return NowNs() < deadline;
    }
    XEvent event;
    XNextEvent(s.display, &event);
    s.Handle(event, NowNs());
    return true;
}

// Matches the exact title read at mapping, so a later rename is not noticed. The earliest match
// wins, including a window mapped before this call or gone since.
std::optional<probe::MappedWindow> probe::XDriver::WaitMapped(const std::string& name,
                                                              std::int64_t deadline) {
    std::optional<MappedWindow> found;
    PumpUntil(
        [&] {
            for (const auto& m : state_->everMapped)
                if (m.name == name) {
                    found = m;
                    return true;
                }
            return false;
        },
        deadline);
    return found;
}

// Reflects events handled so far; it does not pump, so recent changes may still be waiting in the
// queue.
std::vector<probe::MappedWindow> probe::XDriver::OtherWindows(Window except) const {
    std::vector<MappedWindow> others;
    for (const auto& m : state_->mapped)
        if (m.window != except && m.window != state_->clipboardOwner)
            others.push_back(m);
    return others;
}

// Each ping goes out only after the previous one was answered, and all rounds share the one
// deadline.
bool probe::XDriver::Sync(Window window, std::int64_t deadline) {
    for (int round = 0; round < 3; ++round)
        if (!state_->Ping(window, deadline, *this))
            return false;
    return true;
}

void probe::XDriver::State::SendProtocol(Window window, Atom protocol, long data1, long data2) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(protocol);
    event.xclient.data.l[1] = data1;
    event.xclient.data.l[2] = data2;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool probe::XDriver::State::Ping(Window window, std::int64_t deadline, XDriver& driver) {
    State& s = *this;
    // The serial travels in the message's timestamp field. If ping 4 timed out, the next is 5, and
    // a late answer to 4 leaves pingAnswered below 5, so it cannot end this wait.
    SendProtocol(window, s.ping, ++s.pingSent, long(window));
    const long sent = s.pingSent;
    return driver.PumpUntil([&s, sent] { return s.pingAnswered >= sent; }, deadline);
}

void probe::XDriver::Focus(Window window) {
    // The window must already be viewable, or the server reports a BadMatch error.
    XSetInputFocus(state_->display, window, RevertToPointerRoot, CurrentTime);
    XFlush(state_->display);
}

std::int64_t probe::XDriver::Mouse(Window window, int x, int y, bool down) {
    Display* d = state_->display;
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's own x and y are converted
    // first.
    XTranslateCoordinates(d, window, state_->root, x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
    XFlush(d);
    // Taken after the motion is sent and just before the button event, so the returned time
    // excludes the coordinate round trip.
    const std::int64_t at = NowNs();
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XFlush(d);
    return at;
}

std::int64_t probe::XDriver::Key(const char* keysym, bool down) {
    Display* d = state_->display;
    // A keycode names a physical key, so "a" and "A" press the same one; a capital needs Shift
    // held as well. The name must exist in the current keyboard map.
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    const std::int64_t at = NowNs();
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XFlush(d);
    return at;
}

// The modifier goes down first and up last, so it is held for the whole keystroke; null means
// none.
void probe::XDriver::Tap(const char* keysym, const char* modifier) {
    if (modifier)
        Key(modifier, true);
    Key(keysym, true);
    Key(keysym, false);
    if (modifier)
        Key(modifier, false);
}

// Only asks: the client decides whether to close, and this returns without waiting.
void probe::XDriver::RequestClose(Window window) {
    state_->SendProtocol(window, state_->deleteWindow, CurrentTime, 0);
}

// Returns 0 when the window does not carry the property as a single cardinal.
pid_t probe::XDriver::PidOf(Window window) {
    State& s = *state_;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(s.display, window, s.netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
        // Xlib hands back 32-bit items as longs, eight bytes each on 64-bit Linux, hence the cast.
        if (items == 1)
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

void probe::XDriver::OfferClipboard(std::string utf8) {
    State& s = *state_;
    // Stored before ownership is claimed, so the first request already finds the new text.
    s.clipboardText = std::move(utf8);
    XSetSelectionOwner(s.display, s.clipboard, s.clipboardOwner, CurrentTime);
    XFlush(s.display);
}
