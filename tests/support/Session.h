#pragma once
// Driving the real main window the way a user does, from inside its event loop, and reading
// back what the speech service made of it. Shared by the fault, load and valgrind sessions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class TButton;
class TSpVoice;

namespace session {

using std::chrono::milliseconds;

// Runs the event loop until `done` holds or `limit` passes; true when done.
bool WaitUntil(const std::function<bool()>& done, milliseconds limit);

// Presses the button through its widget, as a mouse click does.
void Press(TButton& button);

// True when every request the voice component handed on is finished. Connects a component
// that is not connected yet, so it is for after a request.
bool SpeechIdle(TSpVoice& voice);

// The regular files DIR/stream-NNNN.wav (past 9999 stream-xNNNNN.wav, an x per further digit)
// in number order, as the WAV output writes them.
struct WavFile {
    std::filesystem::path path;
    std::uint32_t rate = 0;
    std::uint64_t dataBytes = 0;
    bool complete = false;  // the header's sizes match the file: the stream was ended
};
std::vector<WavFile> WavFiles(const std::filesystem::path& dir);

// This process's resident memory.
std::int64_t ResidentKiB();

// Monotonic clock in nanoseconds, comparable between processes.
std::int64_t MonotonicNs();

}  // namespace session
