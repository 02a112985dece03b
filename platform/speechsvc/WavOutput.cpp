// The WAV output (FAYIN_AUDIO=wav:DIR): one new file per request, numbered in request order,
// with a header that says what the file holds after every write.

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
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace speechsvc {
namespace {

// Numbers up to 9999 are written with four digits; past that, one 'x' per further digit comes
// first (stream-x10000.wav, stream-xx100000.wav), so that the names sort in number order byte
// by byte and in a locale's collation alike: an 'x' sorts after every digit in both.
constexpr unsigned kPlainDigits = 4;
// Beyond this the names are not worth counting: a name planted far out must not end the numbers.
constexpr unsigned kMaxWavNumber = 999999999;
// Names found taken (by files that came after the directory was read) before giving up.
constexpr unsigned kMaxWavTries = 100000;

std::string StreamFileName(unsigned number) {
    std::string digits = std::to_string(number);
    if (digits.size() < kPlainDigits)
        digits.insert(0, kPlainDigits - digits.size(), '0');
    const std::size_t xs = digits.size() > kPlainDigits ? digits.size() - kPlainDigits : 0;
    return "stream-" + std::string(xs, 'x') + digits + ".wav";
}

// The number of a name written as above, also without its x's (as by earlier versions of the
// program); 0 for any other name, and for one so near the last number that continuing after it
// would run out of names.
unsigned StreamFileNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "stream-", kSuffix = ".wav";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return 0;
    std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    while (digits.starts_with('x'))
        digits.remove_prefix(1);
    if (digits.size() < kPlainDigits || digits.size() > 9)
        return 0;
    unsigned number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + unsigned(c - '0');
    }
    return number <= kMaxWavNumber - kMaxWavTries ? number : 0;
}

// The highest number a name in `directory` has, found with one read of the directory; 0 when
// it has none or cannot be read (then the names are tried from 1).
unsigned HighestStreamNumber(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return 0;
    unsigned highest = 0;
    while (const dirent* entry = readdir(dir))
        highest = std::max(highest, StreamFileNumber(entry->d_name));
    closedir(dir);
    return highest;
}

// The last number given out in each directory. Kept for the whole process, so that two voice
// objects writing to one directory do not both walk past the same files; a directory's
// numbering starts after the highest number it holds when it is first written to, so a new
// run's files sort after the earlier runs'.
class WavNumbers {
public:
    unsigned Next(const std::string& directory) {
        std::lock_guard lock(mutex_);
        auto [at, fresh] = last_.try_emplace(directory, 0);
        if (fresh)
            at->second = HighestStreamNumber(directory);
        return ++at->second;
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

// Says that a file could not be written; `started`: part of the request is in it.
void LogWriteFailure(const std::string& path, int error, bool started) {
    const std::string what =
        started ? "The rest of this text is not saved; " + path + " keeps what was spoken before"
                : "This text is not saved";
    if (error == ENOSPC || error == EDQUOT)
        Log(what, path + ": the disk is full (" + std::strerror(error) + ")",
            "Make room there; the next request tries again");
    else if (error == EFBIG)
        Log(what,
            path + ": the file has reached the largest size this program may write (" + std::strerror(error) +
                ")",
            "Raise the limit on file size (ulimit -f) or speak the text in smaller parts");
    else
        Log(what, path + ": cannot write: " + std::strerror(error),
            "Check the directory that FAYIN_AUDIO names and press the button again");
}

constexpr std::size_t kWavHeaderBytes = 44;
// The header's size fields are 32-bit.
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFu - kWavHeaderBytes;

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

// One request's file. It is made when the first samples come (or, for a request spoken whole
// without a sound, when it ends), so a request that fails before any sound leaves no file
// that looks like an empty text spoken. The header is rewritten after every write: a program
// killed mid-speech (SIGTERM at logout, SIGKILL) leaves a file that says what it holds.
class WavStream final : public AudioStream {
public:
    WavStream(std::string directory, std::uint32_t rate) : directory_(std::move(directory)), rate_(rate) {}
    ~WavStream() override { End(false); }

    bool Write(const std::int16_t* samples, std::size_t count) override {
        if (failed_ || ended_)
            return false;
        if (count == 0)
            return true;
        if (fd_ < 0 && !Create())
            return false;
        if (dataBytes_ + count * 2 > kMaxWavDataBytes) {
            Log("The rest of this text is not saved; " + path_ + " keeps what was spoken before",
                path_ + ": a WAV file holds at most 4 GiB of sound", "Speak the text in smaller parts");
            return Fail();
        }
        if (WriteAll(fd_, samples, count * 2)) {
            dataBytes_ += count * 2;
            if (PutHeader())
                return true;
            LogWriteFailure(path_, errno, true);
            return Fail();
        }
        const int error = errno;
        // A full disk or the file-size limit may have taken part of the samples, even half of
        // one: the header is to say what the file holds, up to its last whole sample.
        if (const off_t end = lseek(fd_, 0, SEEK_CUR); end >= off_t(kWavHeaderBytes)) {
            dataBytes_ = std::uint64_t(end) - kWavHeaderBytes;
            if (dataBytes_ % 2 != 0 && ftruncate(fd_, end - 1) == 0)
                --dataBytes_;
        }
        PutHeader();
        LogWriteFailure(path_, error, true);
        return Fail();
    }

    void MarkIncomplete() override { incomplete_ = true; }

    // A request spoken whole without samples (an empty text) still gets its file.
    void End(bool drain) override {
        if (ended_)
            return;
        if (drain && !incomplete_ && fd_ < 0 && !failed_)
            Create();
        ended_ = true;
        if (fd_ < 0)
            return;
        if (!PutHeader())
            Log(path_ + " is not a complete WAV file",
                std::string("Its header cannot be written: ") + std::strerror(errno));
        close(fd_);
        fd_ = -1;
    }

    std::string Kept() const override {
        return path_.empty() ? "No WAV file is written for it" : path_ + " keeps what was spoken of it";
    }

private:
    // Each file is new: a name that exists, as a file of an earlier run, a link or a FIFO
    // planted there, is never opened but passed over for the next number.
    bool Create() {
        for (unsigned tries = 0; tries < kMaxWavTries; ++tries) {
            const unsigned number = Numbers().Next(directory_);
            if (number > kMaxWavNumber)
                break;
            std::string path = directory_ + "/" + StreamFileName(number);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0) {
                LogWriteFailure(path, errno, false);
                Numbers().Return(directory_, number);
                failed_ = true;
                return false;
            }
            fd_ = fd;
            if (!PutHeader() || lseek(fd_, off_t(kWavHeaderBytes), SEEK_SET) < 0) {
                // No file is left that is not a WAV file; the next request takes the name again.
                LogWriteFailure(path, errno, false);
                unlink(path.c_str());
                close(fd_);
                fd_ = -1;
                Numbers().Return(directory_, number);
                failed_ = true;
                return false;
            }
            path_ = std::move(path);
            return true;
        }
        Log("This text is not saved",
            directory_ + " has no free name for a WAV file among the next " + std::to_string(kMaxWavTries) +
                " numbers",
            "Move the files written there away and press the button again");
        failed_ = true;
        return false;
    }

    bool PutHeader() {
        unsigned char header[kWavHeaderBytes];
        WavHeader(header, rate_, std::uint32_t(dataBytes_));
        return pwrite(fd_, header, sizeof header, 0) == ssize_t(sizeof header);
    }

    bool Fail() {
        failed_ = true;
        return false;
    }

    std::string directory_;
    std::uint32_t rate_;
    int fd_ = -1;
    std::string path_;  // once the file is made
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;
    bool incomplete_ = false;
    bool ended_ = false;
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
        return std::make_unique<WavStream>(directory_, rate);
    }

private:
    std::string directory_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeWavOutput(std::string directory) {
    return std::make_unique<WavOutput>(std::move(directory));
}

}  // namespace speechsvc
