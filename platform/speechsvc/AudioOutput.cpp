#include "platform/speechsvc/AudioOutput.h"

#include "platform/speechsvc/Log.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace speechsvc {
namespace {

class NullStream final : public AudioStream {
public:
    bool Write(const std::int16_t*, std::size_t) override { return true; }
    void End(bool) override {}
};

class NullOutput final : public AudioOutput {
public:
    HRESULT Check() override { return S_OK; }
    std::unique_ptr<AudioStream> Open(std::uint32_t, StopFlag) override {
        return std::make_unique<NullStream>();
    }
};

class MissingOutput final : public AudioOutput {
public:
    explicit MissingOutput(std::string why) : why_(std::move(why)) {}
    HRESULT Check() override { return Fail(SPERR_NO_AUDIO_OUTPUT, why_); }
    std::unique_ptr<AudioStream> Open(std::uint32_t, StopFlag) override { return nullptr; }

private:
    std::string why_;
};

// The first number worth trying in `directory`: numbers below it were taken by this process
// or found taken. Kept per directory across the whole process, so that two voice objects
// writing to one directory do not both walk past the same files.
class WavNumbers {
public:
    unsigned Next(const std::string& directory) {
        std::lock_guard lock(mutex_);
        return ++last_[directory];
    }
    // `number` was given out but not used, and may be given out again.
    void Return(const std::string& directory, unsigned number) {
        std::lock_guard lock(mutex_);
        if (last_[directory] == number)
            --last_[directory];
    }

private:
    std::mutex mutex_;
    std::map<std::string, unsigned> last_;
};

WavNumbers& Numbers() {
    static WavNumbers numbers;
    return numbers;
}

// Beyond this many taken names the directory is not one to write into.
constexpr unsigned kMaxWavTries = 100000;

// Says that a file could not be written; `started`: part of the request is in it.
void LogWriteFailure(const std::string& path, int error, bool started) {
    const std::string what =
        started ? "The rest of this text is not saved; " + path + " keeps what was spoken before"
                : "This text is not saved";
    if (error == ENOSPC || error == EDQUOT)
        Log(what, path + ": the disk is full (" + std::strerror(error) + ")",
            "Make room there; the next request tries again");
    else
        Log(what, path + ": cannot write: " + std::strerror(error),
            "Check the directory that FAYIN_AUDIO names and press the button again");
}

constexpr std::size_t kWavHeaderBytes = 44;

void PutLe(unsigned char* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The canonical 44-byte header of a mono 16-bit PCM file holding `dataBytes`.
void WavHeader(unsigned char (&h)[kWavHeaderBytes], std::uint32_t rate, std::uint32_t dataBytes) {
    std::memcpy(h, "RIFF\0\0\0\0WAVEfmt ", 16);
    PutLe(h + 4, 36 + dataBytes, 4);
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);  // PCM
    PutLe(h + 22, 1, 2);  // mono
    PutLe(h + 24, rate, 4);
    PutLe(h + 28, rate * 2, 4);
    PutLe(h + 32, 2, 2);
    PutLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
}

class WavStream final : public AudioStream {
public:
    WavStream(int fd, std::string path, std::uint32_t rate) : fd_(fd), path_(std::move(path)), rate_(rate) {}
    ~WavStream() override { End(false); }

    bool Write(const std::int16_t* samples, std::size_t count) override {
        if (fd_ < 0)
            return false;
        // The header's size fields are 32-bit; stop before they would wrap.
        if (dataBytes_ + count * 2 > 0xFFFFFFFFu - kWavHeaderBytes) {
            LogWriteFailure(path_, EFBIG, true);
            return false;
        }
        if (WriteAll(fd_, samples, count * 2)) {
            dataBytes_ += count * 2;
            return true;
        }
        const int error = errno;
        // A full disk may have taken part of the samples, even half of one: the header is to
        // say what the file holds, up to its last whole sample.
        if (const off_t end = lseek(fd_, 0, SEEK_CUR); end >= off_t(kWavHeaderBytes)) {
            dataBytes_ = std::uint64_t(end) - kWavHeaderBytes;
            if (dataBytes_ % 2 != 0 && ftruncate(fd_, end - 1) == 0)
                --dataBytes_;
        }
        LogWriteFailure(path_, error, true);
        return false;
    }

    // Whatever ended the request, the header is completed so the file holds what was spoken.
    void End(bool) override {
        if (fd_ < 0)
            return;
        unsigned char header[kWavHeaderBytes];
        WavHeader(header, rate_, std::uint32_t(dataBytes_));
        if (pwrite(fd_, header, sizeof header, 0) != ssize_t(sizeof header))
            Log(path_ + " is not a complete WAV file",
                std::string("Its header cannot be written: ") + std::strerror(errno));
        close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::string path_;
    std::uint32_t rate_;
    std::uint64_t dataBytes_ = 0;
};

class WavOutput final : public AudioOutput {
public:
    explicit WavOutput(std::string directory) : directory_(std::move(directory)) {}

    HRESULT Check() override {
        struct stat info;
        if (stat(directory_.c_str(), &info) != 0)
            return Fail(SPERR_NO_AUDIO_OUTPUT, "The directory " + directory_ +
                                                   " for WAV files is not there: " + std::strerror(errno) +
                                                   ".");
        if (!S_ISDIR(info.st_mode))
            return Fail(SPERR_NO_AUDIO_OUTPUT,
                        directory_ + ", where WAV files should go, is not a directory.");
        if (access(directory_.c_str(), W_OK | X_OK) != 0)
            return Fail(SPERR_NO_AUDIO_OUTPUT,
                        "WAV files cannot be written to " + directory_ + ": " + std::strerror(errno) + ".");
        return S_OK;
    }

    // Each file is new: a name that exists, as a file of an earlier run, a link or a FIFO
    // planted there, is never opened but passed over for the next number.
    std::unique_ptr<AudioStream> Open(std::uint32_t rate, StopFlag) override {
        for (unsigned tries = 0; tries < kMaxWavTries; ++tries) {
            const unsigned number = Numbers().Next(directory_);
            char name[32];
            std::snprintf(name, sizeof name, "/stream-%04u.wav", number);
            std::string path = directory_ + name;
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0) {
                LogWriteFailure(path, errno, false);
                Numbers().Return(directory_, number);
                return nullptr;
            }
            unsigned char header[kWavHeaderBytes];
            WavHeader(header, rate, 0);
            if (!WriteAll(fd, header, sizeof header)) {
                // No file is left that is not a WAV file; the next request takes the name again.
                LogWriteFailure(path, errno, false);
                unlink(path.c_str());
                close(fd);
                Numbers().Return(directory_, number);
                return nullptr;
            }
            return std::make_unique<WavStream>(fd, std::move(path), rate);
        }
        Log("This text is not saved",
            directory_ + " has no free name for a WAV file among the next " + std::to_string(kMaxWavTries) +
                " numbers",
            "Move the files written there away and press the button again");
        return nullptr;
    }

private:
    std::string directory_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeWavOutput(std::string directory) {
    return std::make_unique<WavOutput>(std::move(directory));
}

namespace {

// Mean squares of full-scale-relative levels: (32768 * 10^(dB/20))^2.
constexpr double kSpeechLevel = 1701.7;  // -58 dBFS
constexpr double kRiseLevel = 427.2;     // -64 dBFS
constexpr std::size_t kRiseBlocks = 30;

}  // namespace

QuietLead::QuietLead(std::uint32_t rate, std::size_t limit)
    : block_(std::max<std::size_t>(1, rate / 1000)), limit_(limit) {}

void QuietLead::Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play) {
    std::size_t i = 0;
    for (; i < count && !over_; ++i) {
        held_.push_back(samples[i]);
        if (held_.size() == (energy_.size() + 1) * block_) {
            double sum = 0;
            for (auto s = held_.end() - std::ptrdiff_t(block_); s != held_.end(); ++s)
                sum += double(*s) * *s;
            energy_.push_back(sum / double(block_));
            window_[next_] = energy_.back();
            next_ = (next_ + 1) % kWindowBlocks;
            double level = 0;
            for (const double e : window_)
                level += e;
            if (level / kWindowBlocks >= kSpeechLevel) {
                std::size_t from = energy_.size() - 1;
                while (from > 0 && energy_.size() - from < kRiseBlocks && energy_[from - 1] >= kRiseLevel)
                    --from;
                Start(from * block_, play);
                ++i;
                break;
            }
            if (energy_.size() > kRiseBlocks) {
                held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(block_));
                energy_.erase(energy_.begin());
                skipped_ += block_;
            }
        }
        if (skipped_ + held_.size() > limit_)
            Start(limit_ - skipped_, play);
    }
    play.insert(play.end(), samples + i, samples + count);
}

void QuietLead::Start(std::size_t from, std::vector<std::int16_t>& play) {
    play.insert(play.end(), held_.begin() + std::ptrdiff_t(from), held_.end());
    skipped_ += from;
    held_.clear();
    energy_.clear();
    over_ = true;
}

std::unique_ptr<AudioOutput> AudioOutput::FromSetting(const std::string& setting) {
    if (setting.empty() || setting == "default")
        return MakePulseOutput();
    if (setting == "none")
        return std::make_unique<NullOutput>();
    if (setting.starts_with("wav:") && setting.size() > 4)
        return MakeWavOutput(setting.substr(4));
    return std::make_unique<MissingOutput>("FAYIN_AUDIO is \"" + setting +
                                           "\", which is none of default, none and wav:DIR.");
}

}  // namespace speechsvc
