#include "platform/speechsvc/AudioOutput.h"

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

// Files are numbered per directory across the whole process, so two voice objects writing
// to one directory never write the same file.
unsigned NextWavNumber(const std::string& directory) {
    static std::mutex mutex;
    static std::map<std::string, unsigned> opened;
    std::lock_guard lock(mutex);
    return ++opened[directory];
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
        const bool full = dataBytes_ + count * 2 > 0xFFFFFFFFu - kWavHeaderBytes;
        if (full || !WriteAll(fd_, samples, count * 2)) {
            std::fprintf(stderr, "fayin: %s: cannot write: %s\n", path_.c_str(),
                         std::strerror(full ? EFBIG : errno));
            return false;
        }
        dataBytes_ += count * 2;
        return true;
    }

    // Whatever ended the request, the header is completed so the file holds what was spoken.
    void End(bool) override {
        if (fd_ < 0)
            return;
        unsigned char header[kWavHeaderBytes];
        WavHeader(header, rate_, std::uint32_t(dataBytes_));
        if (pwrite(fd_, header, sizeof header, 0) != ssize_t(sizeof header))
            std::fprintf(stderr, "fayin: %s: cannot complete the header: %s\n", path_.c_str(),
                         std::strerror(errno));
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

    std::unique_ptr<AudioStream> Open(std::uint32_t rate, StopFlag) override {
        char name[32];
        std::snprintf(name, sizeof name, "/stream-%04u.wav", NextWavNumber(directory_));
        std::string path = directory_ + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        unsigned char header[kWavHeaderBytes];
        WavHeader(header, rate, 0);
        if (fd < 0 || !WriteAll(fd, header, sizeof header)) {
            std::fprintf(stderr, "fayin: %s: cannot write: %s\n", path.c_str(), std::strerror(errno));
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        return std::make_unique<WavStream>(fd, std::move(path), rate);
    }

private:
    std::string directory_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeWavOutput(std::string directory) {
    return std::make_unique<WavOutput>(std::move(directory));
}

std::size_t SilentLead(const std::int16_t* samples, std::size_t count, std::size_t limit) {
    constexpr int kSilent = 33;  // 32768 * 10^(-60/20)
    const std::size_t end = std::min(count, limit);
    std::size_t n = 0;
    while (n < end && std::abs(int(samples[n])) < kSilent)
        ++n;
    return n;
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
