// The request worker against a scripted helper: the order requests are heard in, a purge,
// a helper that dies before any sound (replaced once for the same request), one that dies
// twice (the request is dropped), one that dies midway, and a request stopped while it sounds.
// The helper's script is the text: a prefix says how the helper behaves, the rest is the sound.
// Then the real helper held stopped at the moments that once left the queue stuck or were
// counted as a helper death.

#include "VoiceFixture.h"
#include "platform/speechsvc/Speaker.h"
#include "platform/speechsvc/SynthHelper.h"
#include "tests/support/TempDir.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <thread>

namespace {

using namespace fixture;
using Speechlib_tlb::DISPID_SVEStreamStart;
using speechsvc::SynthProcess;

// What a listener heard of one request.
struct Heard {
    std::u16string sound;
    bool drained;  // played to its end, not cut off
    bool operator==(const Heard&) const = default;
};

// `text` over and over, one sample more than a render that is kept.
std::u16string Big(std::u16string_view text) {
    std::u16string big;
    while (big.size() <= speechsvc::RenderCache::kMaxSamples)
        big += text;
    return big;
}

// Records every stream opened, as the text its samples spell.
class Recorder {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        heard_.push_back({u"", false});
    }
    void Write(const std::int16_t* samples, std::size_t count) {
        {
            std::lock_guard lock(mutex_);
            heard_.back().sound.append(samples, samples + count);
        }
        changed_.notify_all();
    }
    void End(bool drain) {
        std::lock_guard lock(mutex_);
        heard_.back().drained = drain;
    }
    std::vector<Heard> All() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    bool WaitForSound() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return !heard_.empty() && !heard_.back().sound.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;
};

class RecordingOutput final : public speechsvc::AudioOutput {
public:
    explicit RecordingOutput(Recorder& recorder, bool live = false) : recorder_(recorder), live_(live) {}
    HRESULT Check() override { return S_OK; }
    bool Live() const override { return live_; }
    std::unique_ptr<speechsvc::AudioStream> Open(std::uint32_t, StopFlag) override {
        recorder_.Open();
        struct Stream final : speechsvc::AudioStream {
            Recorder& recorder;
            explicit Stream(Recorder& r) : recorder(r) {}
            bool Write(const std::int16_t* samples, std::size_t count) override {
                recorder.Write(samples, count);
                return true;
            }
            void End(bool drain) override { recorder.End(drain); }
        };
        return std::make_unique<Stream>(recorder_);
    }

private:
    Recorder& recorder_;
    const bool live_;
};

// A helper process played by the test. By the prefix of a request's text:
//   "die:"   dies after taking the request, every time
//   "die1:"  dies the first time it takes the request, then speaks it
//   "cut:"   sends the sound, then dies before it is done
//   "hold:"  sends the sound, then waits for a cancel
//   "big:"   speaks the rest over and over, more sound than is kept to be played again
// Any other text is spoken as it stands.
class ScriptedHelper final : public SynthProcess {
public:
    // `data`: what the helper says of its data at each request, in turn (none: nothing).
    explicit ScriptedHelper(int& starts, int* speaks = nullptr, std::vector<std::string> data = {})
        : starts_(starts), speaks_(speaks), data_(std::move(data)) {}

    HRESULT Available() const override { return S_OK; }
    bool Running() const override { return running_; }
    HRESULT Start() override {
        ++starts_;
        running_ = true;
        return S_OK;
    }
    void Kill() override { running_ = false; }
    std::string Data(int, int) override { return asked_ < data_.size() ? data_[asked_++] : ""; }

    Event SendSpeak(const synth::SpeakRequest&, std::string_view, std::u16string_view text, int,
                    int) override {
        if (!running_)
            return Event::kDied;
        if (speaks_)
            ++*speaks_;
        frames_.clear();
        std::u16string_view sound = text;
        const Mode mode = TakeMode(sound);
        holding_ = mode == kHold;
        const std::u16string big = mode == kBig ? Big(sound) : u"";
        if (mode == kBig)
            sound = big;
        diesNext_ =
            mode == kDie || mode == kCut || (mode == kDieOnce && ++deaths_[std::u16string(text)] == 1);
        if (diesNext_ && mode != kCut)
            return Event::kFrame;
        Queue(synth::FrameType::kFormat, {});
        if (!sound.empty())
            Queue(synth::FrameType::kAudio, sound);
        if (mode == kSpeak || mode == kDieOnce || mode == kBig)
            Queue(synth::FrameType::kDone, {});
        return Event::kFrame;
    }
    Event SendCancel(int, int) override {
        if (holding_)
            Queue(synth::FrameType::kDone, {});
        holding_ = false;
        return running_ ? Event::kFrame : Event::kDied;
    }

    Event Next(Frame& frame, int wakeFd, int timeoutMs) override {
        if (!running_)
            return Event::kDied;
        if (frames_.empty() && diesNext_) {
            diesNext_ = false;
            running_ = false;
            return Event::kDied;
        }
        if (frames_.empty()) {
            pollfd woken{wakeFd, POLLIN, 0};
            return poll(&woken, 1, timeoutMs) > 0 ? Event::kWoken : Event::kTimeout;
        }
        current_ = std::move(frames_.front());
        frames_.erase(frames_.begin());
        frame.type = current_.first;
        frame.payload = current_.second;
        return Event::kFrame;
    }

private:
    enum Mode { kSpeak, kDie, kDieOnce, kCut, kHold, kBig };

    static Mode TakeMode(std::u16string_view& text) {
        static constexpr std::pair<std::u16string_view, Mode> kModes[] = {
            {u"die:", kDie}, {u"die1:", kDieOnce}, {u"cut:", kCut}, {u"hold:", kHold}, {u"big:", kBig}};
        for (const auto& [prefix, mode] : kModes) {
            if (text.starts_with(prefix)) {
                text.remove_prefix(prefix.size());
                return mode;
            }
        }
        return kSpeak;
    }

    void Queue(synth::FrameType type, std::u16string_view units) {
        std::vector<char> payload;
        if (type == synth::FrameType::kFormat) {
            const synth::FormatInfo format{16000};
            payload.assign(reinterpret_cast<const char*>(&format),
                           reinterpret_cast<const char*>(&format + 1));
        } else {
            payload.assign(reinterpret_cast<const char*>(units.data()),
                           reinterpret_cast<const char*>(units.data() + units.size()));
        }
        frames_.emplace_back(type, std::move(payload));
    }

    int& starts_;
    int* speaks_;  // requests taken
    bool running_ = false;
    bool holding_ = false;
    bool diesNext_ = false;
    std::map<std::u16string, int> deaths_;
    std::vector<std::string> data_;
    std::size_t asked_ = 0;
    std::vector<std::pair<synth::FrameType, std::vector<char>>> frames_;
    std::pair<synth::FrameType, std::vector<char>> current_;
};

struct Step {
    std::u16string text;
    bool purge = false;
};

struct Case {
    const char* name;
    std::vector<Step> queued;           // before the worker starts
    std::optional<Step> whileSounding;  // once the first sound is heard
    std::vector<Heard> heard;
    std::vector<LONG> started;  // streams whose StreamStart fired
    int helperStarts;
};

const Case kCases[] = {
    {"in order",
     {{u"one"}, {u"two"}, {u"three"}},
     {},
     {{u"one", true}, {u"two", true}, {u"three", true}},
     {1, 2, 3},
     1},
    {"a purge drops what was queued before it",
     {{u"one"}, {u"two"}, {u"three", true}, {u"four"}},
     {},
     {{u"three", true}, {u"four", true}},
     {3, 4},
     1},
    {"a helper dead before any sound is replaced once",
     {{u"die1:again"}, {u"next"}},
     {},
     {{u"again", true}, {u"next", true}},
     {1, 2},
     2},
    {"a text that kills twice is dropped; the next is spoken",
     {{u"die:never"}, {u"next"}},
     {},
     {{u"", true}, {u"next", true}},
     {1, 2},
     3},
    {"a helper dead after sound ends that request only",
     {{u"cut:partly"}, {u"next"}},
     {},
     {{u"partly", true}, {u"next", true}},
     {1, 2},
     2},
    {"a purge stops the request sounding now",
     {{u"hold:first"}, {u"queued"}},
     Step{u"second", true},
     {{u"first", false}, {u"second", true}},
     {1, 3},
     1},
};

TEST(Queue, SpeaksRetriesAndDropsAsTheHelperBehaves) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const long live = com::LiveObjectCount();
        Recorder recorder;
        int starts = 0;
        {
            speechsvc::Speaker speaker(std::make_unique<RecordingOutput>(recorder),
                                       std::make_unique<ScriptedHelper>(starts));
            EventLog events;
            ASSERT_TRUE(events.Advise(speaker.Events()));
            auto voice = std::make_shared<speechsvc::VoiceEntry>();
            voice->engine = synth::Engine::kFlite;
            voice->sampleRate = synth::SampleRate(voice->engine);
            for (const Step& step : c.queued)
                speaker.Queue({0, voice, 0, 100, step.text}, step.purge);
            std::thread worker([&] { speaker.Work(); });
            if (c.whileSounding) {
                EXPECT_TRUE(recorder.WaitForSound());
                speaker.Queue({0, voice, 0, 100, c.whileSounding->text}, c.whileSounding->purge);
            }
            EXPECT_TRUE(speaker.WaitIdle(10000));
            speaker.Stop();
            worker.join();
            std::vector<LONG> started;
            for (const auto& [id, stream] : events.Events())
                if (id == DISPID_SVEStreamStart)
                    started.push_back(stream);
            EXPECT_EQ(started, c.started);
        }
        EXPECT_EQ(recorder.All(), c.heard);
        EXPECT_EQ(starts, c.helperStarts);
        EXPECT_EQ(com::LiveObjectCount(), live);
    }
}

// What a listener heard whole is played again without the helper, but only for the same text
// with the same voice, rate and volume, made from the data the helper now has (a helper started
// since may have read a new word table); what was cut short, or is too long to keep, is made
// again, and so is every request to a file.
TEST(Queue, ATextSpokenWholeIsPlayedAgainFromWhatWasKept) {
    struct Said {
        std::u16string text;
        LONG rate = 0;
        const char* voice = "one";
        const char* data = "table 1";  // what the helper says of its data at this request
    };
    const struct {
        const char* name;
        std::vector<Said> said;
        int helperSpeaks;
        std::vector<Heard> heard;
        bool live = true;
    } cases[] = {
        {"the same text again",
         {{u"one"}, {u"two"}, {u"one"}},
         2,
         {{u"one", true}, {u"two", true}, {u"one", true}}},
        {"another rate", {{u"one"}, {u"one", 2}}, 2, {{u"one", true}, {u"one", true}}},
        {"another voice", {{u"one"}, {u"one", 0, "two"}}, 2, {{u"one", true}, {u"one", true}}},
        {"cut short", {{u"cut:one"}, {u"cut:one"}}, 2, {{u"one", true}, {u"one", true}}},
        {"too long", {{u"big:one"}, {u"big:one"}}, 2, {{Big(u"one"), true}, {Big(u"one"), true}}},
        {"to a file", {{u"one"}, {u"one"}}, 2, {{u"one", true}, {u"one", true}}, false},
        {"a helper with other data since",
         {{u"one"}, {u"one", 0, "one", "table 2"}, {u"one", 0, "one", "table 2"}},
         2,
         {{u"one", true}, {u"one", true}, {u"one", true}}},
        {"a helper that says nothing of its data",
         {{u"one"}, {u"one", 0, "one", ""}},
         1,
         {{u"one", true}, {u"one", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        int starts = 0, speaks = 0;
        std::vector<std::string> data;
        for (const Said& said : c.said)
            data.emplace_back(said.data);
        speechsvc::Speaker speaker(std::make_unique<RecordingOutput>(recorder, c.live),
                                   std::make_unique<ScriptedHelper>(starts, &speaks, data));
        std::map<std::string, std::shared_ptr<speechsvc::VoiceEntry>> voices;
        for (const Said& said : c.said) {
            auto& voice = voices[said.voice];
            if (!voice) {
                voice = std::make_shared<speechsvc::VoiceEntry>();
                voice->engine = synth::Engine::kFlite;
                voice->sampleRate = synth::SampleRate(voice->engine);
                voice->engineVoice = said.voice;
            }
            speaker.Queue({0, voice, said.rate, 100, said.text}, false);
        }
        std::thread worker([&] { speaker.Work(); });
        EXPECT_TRUE(speaker.WaitIdle(10000));
        speaker.Stop();
        worker.join();
        EXPECT_EQ(speaks, c.helperSpeaks);
        EXPECT_TRUE(recorder.All() == c.heard);
    }
}

// fayin-synth started in a session of its own. When a process group that holds a stopped
// process loses its last parent outside it in the session, as this test's group does when the
// shell that started the tests in the background exits, the kernel sends it SIGHUP and
// SIGCONT, and the held helper ends. In a session of its own it is in no such group.
std::string HelperInASessionOfItsOwn() {
    static const testsupport::TempDir dir;
    const std::filesystem::path script = dir / "fayin-synth";
    std::ofstream(script) << "#!/bin/sh\nexec setsid '" FAYIN_SYNTH "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

// The real helper, held stopped (SIGSTOP) at one moment of a request: after it reported a
// piece done, so that the next 64 KiB piece stays half-written; or when it is told to stop.
// It counts the pieces sent, so that a test can wait for the moment it needs.
class StoppingHelper final : public SynthProcess {
public:
    enum When { kAfterFirstPiece, kOnCancel };
    explicit StoppingHelper(When when) : when_(when), real_(HelperInASessionOfItsOwn()) {}
    ~StoppingHelper() override { Resume(); }

    HRESULT Available() const override { return real_.Available(); }
    bool Running() const override { return real_.Running(); }
    HRESULT Start() override { return real_.Start(); }
    void Kill() override { real_.Kill(); }
    Event SendSpeak(const synth::SpeakRequest& request, std::string_view voice, std::u16string_view text,
                    int wake, int timeoutMs) override {
        Note([&] { ++sending_; });
        return real_.SendSpeak(request, voice, text, wake, timeoutMs);
    }
    Event SendCancel(int wake, int timeoutMs) override {
        if (when_ == kOnCancel)
            Hold();
        return real_.SendCancel(wake, timeoutMs);
    }
    Event Next(Frame& frame, int wake, int timeoutMs) override {
        const Event event = real_.Next(frame, wake, timeoutMs);
        // A piece's frames are all read before the next piece is sent, so sound that comes
        // now is the piece being sent or sent last.
        if (event == Event::kFrame && frame.type == synth::FrameType::kAudio)
            Note([&] { sounding_ = sending_; });
        if (when_ == kAfterFirstPiece && event == Event::kFrame && frame.type == synth::FrameType::kDone)
            Hold();
        return event;
    }

    // The worker has begun to send piece number `piece` (from 1).
    bool WaitSending(int piece) {
        return WaitUntil([&] { return sending_ >= piece; });
    }
    // Sound of piece number `piece` has come: the worker is reading that piece's frames.
    bool WaitSounding(int piece) {
        return WaitUntil([&] { return sounding_ >= piece; });
    }
    bool WaitHeld() {
        return WaitUntil([&] { return held_ != 0; });
    }

private:
    template <class Change> void Note(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    template <class Condition> bool WaitUntil(Condition condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), condition);
    }

    void Hold() {
        std::lock_guard lock(mutex_);
        if (held_ != 0)
            return;
        const auto pids = fixture::HelperPids();
        ASSERT_EQ(pids.size(), 1u);
        held_ = pids[0];
        kill(held_, SIGSTOP);
        // The signal takes effect a moment later; until then the helper may still read.
        EXPECT_TRUE(WaitStopped(held_));
        changed_.notify_all();
    }
    static bool WaitStopped(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto allStopped = [pid] {
            const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
            for (const auto& task : std::filesystem::directory_iterator(tasks)) {
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                const auto close = line.rfind(')');
                if (close == std::string::npos || close + 2 >= line.size() ||
                    (line[close + 2] != 'T' && line[close + 2] != 't'))
                    return false;
            }
            return true;
        };
        while (!allStopped())
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        return true;
    }
    // A helper the worker replaced is gone already; this is for one that outlives the test.
    void Resume() {
        if (held_ != 0)
            kill(held_, SIGCONT);
    }

    const When when_;
    speechsvc::SynthHelper real_;
    std::mutex mutex_;
    std::condition_variable changed_;
    pid_t held_ = 0;
    int sending_ = 0;   // pieces the worker has begun to send
    int sounding_ = 0;  // the piece whose sound came last
};

struct HeldCase {
    const char* name;
    StoppingHelper::When when;
    bool purge;                 // the next request purges, once the helper is held
    std::string logged;         // what the log says, or "" for nothing at all
    std::chrono::seconds over;  // the queue moves on within this
};

const HeldCase kHeldCases[] = {
    {"held stopped after a piece: the next piece's write gives up, the helper is replaced",
     StoppingHelper::kAfterFirstPiece, false, "The synthesis helper took no text for 10 s",
     std::chrono::seconds(20)},
    {"a purge while the next piece is written is a stop, no death", StoppingHelper::kAfterFirstPiece, true,
     "", std::chrono::seconds(3)},
    {"a cancelled helper that does not go quiet is replaced", StoppingHelper::kOnCancel, true,
     "The synthesis helper is replaced", std::chrono::seconds(6)},
};

TEST(Queue, AHelperHeldStoppedNeverHoldsTheQueue) {
    // A short first piece, then one of 32768 units: more than the pipe to the helper holds.
    std::u16string longText = u"Hi. ";
    while (longText.size() < 70000)
        longText += u"word ";
    for (const HeldCase& c : kHeldCases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto helper = std::make_unique<StoppingHelper>(c.when);
        StoppingHelper& held = *helper;
        speechsvc::Speaker speaker(std::make_unique<RecordingOutput>(recorder), std::move(helper));
        auto voice = std::make_shared<speechsvc::VoiceEntry>();
        voice->engine = synth::Engine::kFlite;
        voice->sampleRate = synth::SampleRate(voice->engine);
        voice->engineVoice = synth::kFliteVoice;
        std::thread worker([&] { speaker.Work(); });
        testing::internal::CaptureStderr();
        speaker.Queue({0, voice, 0, 100, longText}, false);
        // The next request comes while the worker writes the long piece to the held helper, or
        // while that piece sounds; a purge that came earlier would stop the request between
        // pieces, on a path no helper holds.
        if (c.when == StoppingHelper::kOnCancel) {
            EXPECT_TRUE(held.WaitSounding(2));
        } else {
            EXPECT_TRUE(held.WaitHeld());
            EXPECT_TRUE(held.WaitSending(2));
        }
        const auto start = std::chrono::steady_clock::now();
        const LONG after = speaker.Queue({0, voice, 0, 100, u"After."}, c.purge);
        const bool over = speaker.WaitFinished(after, LONG(std::chrono::milliseconds(c.over).count()));
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string log = testing::internal::GetCapturedStderr();
        speaker.Stop();
        worker.join();
        EXPECT_TRUE(over) << "the queue is stuck";
        if (c.logged.empty())
            EXPECT_EQ(log, "") << "a stop by us was logged as a failure";
        else
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        const auto heard = recorder.All();
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_FALSE(heard[0].sound.empty());
        EXPECT_FALSE(heard[1].sound.empty()) << "the request after it was not spoken";
        EXPECT_TRUE(heard[1].drained);
        RecordProperty(std::string("moved_on_ms_") + std::to_string(&c - kHeldCases),
                       int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

}  // namespace
