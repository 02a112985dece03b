// The WAV output: which name a request's file takes, when the file is made, and that its
// header says what it holds at every moment, also under the file-size limit.

#include "platform/speechsvc/AudioOutput.h"
#include "tests/speechsvc/VoiceFixture.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::ReadWav;
using fixture::TempDir;

const std::vector<std::int16_t> kSamples(4096, 1000);

void Touch(const fs::path& path) { std::ofstream(path) << "earlier"; }

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One request's stream with `count` samples, ended as a request spoken whole.
void Speak(speechsvc::AudioOutput& output, std::size_t count) {
    auto stream = output.Open(16000, [] { return false; });
    ASSERT_TRUE(stream);
    for (std::size_t done = 0; done < count; done += kSamples.size())
        ASSERT_TRUE(stream->Write(kSamples.data(), std::min(kSamples.size(), count - done)));
    stream->End(true);
}

// A new run continues after the highest number in the directory; past 9999 the names gain an
// x per digit, so they sort in number order byte by byte and in a locale's collation.
TEST(Wav, NamesFollowTheHighestNumberThereAndSortInNumberOrder) {
    const struct {
        std::vector<std::string> there;
        std::vector<std::string> written;
    } rows[] = {
        {{}, {"stream-0001.wav", "stream-0002.wav"}},
        {{"stream-0002.wav", "stream-0041.wav", "notes.txt"}, {"stream-0042.wav", "stream-0043.wav"}},
        {{"stream-9998.wav"}, {"stream-9999.wav", "stream-x10000.wav", "stream-x10001.wav"}},
        {{"stream-x99999.wav"}, {"stream-xx100000.wav"}},
        // a name planted at the end of the numbers is not continued after
        {{"stream-0003.wav", "stream-xxxxx999999999.wav"}, {"stream-0004.wav"}},
        // as versions before the x wrote them
        {{"stream-12345.wav"}, {"stream-x12346.wav"}},
        {{"stream-001.wav", "stream-0007.wav.part", "stream-12a4.wav"}, {"stream-0001.wav"}},
    };
    std::vector<std::string> written;  // every name the output wrote
    for (const auto& row : rows) {
        SCOPED_TRACE(row.there.empty() ? "empty" : row.there.back());
        written.insert(written.end(), row.written.begin(), row.written.end());
        TempDir dir;
        for (const auto& name : row.there)
            Touch(dir / name);
        const auto output = speechsvc::MakeWavOutput(dir.path().string());
        for (std::size_t i = 0; i < row.written.size(); ++i)
            Speak(*output, 100);
        for (const auto& name : row.written)
            EXPECT_TRUE(ReadWav(dir / name).valid) << name;
        EXPECT_EQ(Names(dir.path()).size(), row.there.size() + row.written.size());
    }
    // Sorted as a file manager sorts them in an English or Chinese locale, the names written
    // come in number order.
    const auto number = [](std::string name) {
        std::erase(name, 'x');
        return std::stoul(name.substr(std::string("stream-").size()));
    };
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    std::sort(written.begin(), written.end(),
              [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
    const std::vector<std::string>& inOrder = written;
    // Compiled from their sources for the test: a system may have none compiled.
    TempDir locales;
    fixture::Setting path("LOCPATH", locales.path().string());
    for (const char* source : {"en_US", "zh_TW"}) {
        const std::string make = "localedef -i " + std::string(source) + " -f UTF-8 " +
                                 (locales / (std::string(source) + ".UTF-8")).string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "zh_TW.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(std::setlocale(LC_COLLATE, locale));
        auto sorted = inOrder;
        std::sort(sorted.rbegin(), sorted.rend());
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return std::strcoll(a.c_str(), b.c_str()) < 0;
        });
        EXPECT_EQ(sorted, inOrder);
    }
    std::setlocale(LC_COLLATE, "C");
}

TEST(Wav, TenThousandFilesThereAreContinuedAfter) {
    TempDir dir;
    for (int n = 1; n <= 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, n < 10000 ? "stream-%04d.wav" : "stream-x%d.wav", n);
        Touch(dir / name);
    }
    const auto output = speechsvc::MakeWavOutput(dir.path().string());
    Speak(*output, 100);
    EXPECT_TRUE(ReadWav(dir / "stream-x10001.wav").valid);
    EXPECT_EQ(Names(dir.path()).size(), 10001u);
}

// A request's file is made with its first samples; one cut short before any leaves none, one
// spoken whole without sound (an empty text) leaves an empty file, and the number of a request
// without a file goes to the next.
TEST(Wav, AFileIsMadeOnlyForSoundOrForARequestSpokenWhole) {
    TempDir dir;
    const auto output = speechsvc::MakeWavOutput(dir.path().string());
    const auto never = [] { return false; };
    {
        auto failed = output->Open(22050, never);
        failed->MarkIncomplete();
        failed->End(true);
        EXPECT_EQ(failed->Kept(), "No WAV file is written for it");
        auto stopped = output->Open(22050, never);
        stopped->End(false);
    }
    EXPECT_TRUE(Names(dir.path()).empty());
    auto empty = output->Open(22050, never);
    empty->End(true);
    const auto first = ReadWav(dir / "stream-0001.wav");
    EXPECT_TRUE(first.valid && first.samples.empty());

    auto cut = output->Open(22050, never);
    ASSERT_TRUE(cut->Write(kSamples.data(), kSamples.size()));
    cut->MarkIncomplete();
    cut->End(true);
    EXPECT_EQ(cut->Kept(), (dir / "stream-0002.wav").string() + " keeps what was spoken of it");
    EXPECT_EQ(ReadWav(dir / "stream-0002.wav").samples, kSamples);
}

// A file whose program is ended at any moment says what it holds: the header is rewritten
// with every write. Also past the file-size limit, where the write fails with EFBIG (the
// program ignores SIGXFSZ), the file keeps the whole samples that fit and says so.
TEST(Wav, TheHeaderIsTrueWhileTheFileGrowsAndAtTheFileSizeLimit) {
    TempDir dir;
    const auto output = speechsvc::MakeWavOutput(dir.path().string());
    auto stream = output->Open(16000, [] { return false; });
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(stream->Write(kSamples.data(), kSamples.size()));
        const auto now = ReadWav(dir / "stream-0001.wav");
        EXPECT_TRUE(now.valid) << "after write " << i;
        EXPECT_EQ(now.samples.size(), kSamples.size() * std::size_t(i));
    }

    constexpr rlim_t kLimit = 64 * 1024 + 1;  // odd: the last sample is cut in half
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        testing::internal::CaptureStderr();
        auto limited = output->Open(16000, [] { return false; });
        bool written = true;
        for (int i = 0; i < 100 && written; ++i)
            written = limited->Write(kSamples.data(), kSamples.size());
        limited->End(true);
        const std::string log = testing::internal::GetCapturedStderr();
        const bool told =
            log.find("the file has reached the largest size this program may write") != std::string::npos &&
            log.find("ulimit -f") != std::string::npos;
        std::fputs(log.c_str(), stderr);
        _exit(!written && told ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail, or the log did not say why";
    const auto limited = ReadWav(dir / "stream-0002.wav");
    EXPECT_TRUE(limited.valid);
    EXPECT_EQ(limited.samples.size(), (kLimit - 44) / 2);
    stream->End(true);
}

}  // namespace
