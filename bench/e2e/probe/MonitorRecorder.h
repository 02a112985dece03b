#pragma once
// Records a sound-server source (the null sink's monitor) and notes, on the monotonic clock,
// when each stretch of sound begins: as a listener hears it (the first 1 ms whose peak is above
// -40 dBFS) and as the first sample above -60 dBFS (an engine's noise, kept for comparison). A sample's time
// is when its fragment reached us, less the data queued behind it: within a fragment (1 ms) of when the sink
// mixed it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace probe {

class MonitorRecorder {
public:
    MonitorRecorder();
    ~MonitorRecorder();

    // Starts recording `source`; false with `error` set when the server or source is missing.
    bool Start(const std::string& source, std::string* error);
    enum class Level { kHeard, kAny };
    // The time of the first sound at or after `after`, waiting until `deadline`.
    std::optional<std::int64_t> FirstSoundAfter(std::int64_t after, std::int64_t deadline,
                                                Level level = Level::kHeard);
    // Waits until `quiet` ns have passed without sound; false at `deadline`.
    bool WaitQuiet(std::int64_t quiet, std::int64_t deadline);
    // The time of the last sample above -60 dBFS, 0 before any.
    std::int64_t LastSound();
    // The time of the last 1 ms heard (above -40 dBFS), 0 before any.
    std::int64_t LastHeard();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace probe
