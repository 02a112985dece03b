#pragma once
// A user at an X display, as exactly timed as the server allows: keys sent with XTest, top-level
// windows seen as they are mapped, a round trip through a Qt window's event loop (the window
// manager's ping), a close request, and the clipboard offered with a text.

#include <X11/Xlib.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace probe {

struct MappedWindow {
    Window window;
    std::string name;
    std::int64_t mappedAt;  // monotonic ns when the map was seen
};

class XDriver {
public:
    XDriver();
    ~XDriver();

    bool Open(std::string* error);

    // Handles the server's events until `deadline`, or until `done()` holds.
    template <class Done> bool PumpUntil(Done done, std::int64_t deadline) {
        for (;;) {
            if (done())
                return true;
            if (!PumpOnce(deadline))
                return done();
        }
    }

    // The first top-level window named `name` mapped since Open.
    std::optional<MappedWindow> WaitMapped(const std::string& name, std::int64_t deadline);
    // Windows mapped and still shown other than `except`, e.g. message boxes.
    std::vector<MappedWindow> OtherWindows(Window except) const;
    // Returns once the window's program has handled what was sent to it before. Qt answers the
    // window manager's ping as soon as it reads it, but hands input read in the same turn of
    // its loop to the widgets only later, in that turn or the next; so the ping goes round
    // three times, each sent once the one before is back.
    bool Sync(Window window, std::int64_t deadline);

    void Focus(Window window);
    // Moves the pointer to (x, y) in the window, and presses (down) or releases button 1 there;
    // returns the monotonic time just before it was sent.
    std::int64_t Mouse(Window window, int x, int y, bool down);
    // Presses (down) or releases a key; returns the monotonic time just before it was sent.
    std::int64_t Key(const char* keysym, bool down);
    void Tap(const char* keysym, const char* modifier = nullptr);

    void RequestClose(Window window);
    pid_t PidOf(Window window);
    void OfferClipboard(std::string utf8);

private:
    bool PumpOnce(std::int64_t deadline);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace probe
