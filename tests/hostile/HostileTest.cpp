// Hostile settings and files against the real main window and the real speech service: a
// catalogue that is no file or the wrong file, a WAV directory with names planted in it or
// no room left, the Traditional-to-Simplified data hidden or broken, no /proc. Each row
// checks what the user gets (the box, the error display, the log line), that a second press
// answers too, and that the press after the repair speaks.
//
// Rows that mount run again in a child process in a private mount namespace (unshare -m),
// which needs root; elsewhere they are skipped and say why.

#include "tests/faults/FaultSession.h"
#include "tests/support/Wav.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using faults::kGoodCatalogue;
using faults::kLongText;
using faults::WriteFile;

constexpr const char* kInChild = "FAYIN_HOSTILE_CHILD";

std::string Errno() { return std::strerror(errno); }

// Runs `args` with this process's environment; its exit status.
int Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The command that runs the current test alone: this test program, filtered to it.
std::vector<std::string> ThisTest() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return {fs::read_symlink("/proc/self/exe").string(),
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
}

// Where the calling test goes on: here (a child already), or nowhere (the child ran it, or
// it cannot run here, and `why` says so).
struct ChildRun {
    bool here = false;
    std::string why;
};

// Runs the current test again in a child process of its own, in a private mount namespace
// when `privateMounts`: a process whose Traditional-to-Simplified mapping is not loaded yet,
// and whose mounts go when it ends.
ChildRun InChild(bool privateMounts) {
    if (std::getenv(kInChild))
        return {true, {}};
    if (privateMounts && geteuid() != 0)
        return {false, "private mounts need root"};
    if (privateMounts && Spawn({"unshare", "-m", "true"}) != 0)
        return {false, "unshare -m is not allowed here"};
    std::vector<std::string> args = ThisTest();
    if (privateMounts)
        args.insert(args.begin(), {"unshare", "-m", "--propagation", "private"});
    fixture::Setting inChild(kInChild, "1");
    EXPECT_EQ(Spawn(args), 0) << "the row failed in its child process";
    return {false, {}};
}

#define RUN_IN_CHILD(privateMounts)                                                                          \
    if (const ChildRun run = InChild(privateMounts); !run.here) {                                            \
        if (!run.why.empty())                                                                                \
            GTEST_SKIP() << run.why;                                                                         \
        return;                                                                                              \
    }

void BindMount(const fs::path& from, const fs::path& onto) {
    ASSERT_EQ(mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr), 0) << onto << ": " << Errno();
}

void Unmount(const fs::path& at) { ASSERT_EQ(umount2(at.c_str(), MNT_DETACH), 0) << at << ": " << Errno(); }

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostileTest : public faults::FaultSession {
protected:
    // A second press must answer as the first did: the window is not stuck behind the fault.
    void ExpectBoxTwice(TButton& button, UINT type, const std::string& text) {
        const auto start = faults::Clock::now();
        ExpectBox(button, type, text);
        ExpectBox(button, type, text);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(faults::Clock::now() - start);
        std::printf("[ figure   ] both presses answered in %lld ms: %s\n", static_cast<long long>(ms.count()),
                    boxes_.boxes().empty() ? "" : boxes_.boxes().back().text.c_str());
    }

    std::string StreamName(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "stream-%04d.wav", number);
        return name;
    }
};

// The catalogue is read on the window's thread when the first press connects: none of these
// may block it, and each is refused naming the file and why.
TEST_F(HostileTest, CatalogueThatIsNoUsableFileIsShownAndThePressAfterTheRepairSpeaks) {
    const std::string path = catalogue_.string();
    const std::string unreadable = "The voice catalogue cannot be read. " + path + ": ";
    const std::string refused = "The voice catalogue has an entry that cannot be used. " + path + " line ";
    const auto voice = [](const std::string& name) {
        return [name](const fs::path& p) {
            WriteFile(p, "Microsoft Simplified Chinese | zh-CN | male | espeak-ng | " + name + "\n");
        };
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> breakIt;
        std::string text;
    } rows[] = {
        {"a folder path for a voice", voice("sit/cmn"),
         refused + "1: the espeak-ng voice \"sit/cmn\" is a path; name it by its file alone, as \"cmn\""},
        {"a variant in the wrong case", voice("cmn-latn-pinyin+F3"),
         refused + "1: espeak-ng has no variant \"F3\"; variant names are spelt as their files: \"f3\""},
        {"a FIFO nobody writes", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         unreadable + "is a FIFO, not a regular file"},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         unreadable + "is a character device, not a regular file"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, unreadable + "Is a directory"},
        {"a symbolic link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         unreadable + "Too many levels of symbolic links"},
        {"a sparse file of 20 GiB",
         [](const fs::path& p) {
             WriteFile(p, kGoodCatalogue);
             fs::resize_file(p, std::uintmax_t(20) << 30);
         },
         unreadable + "is larger than 1048576 bytes"},
        {"a line of 2000 bytes",
         [](const fs::path& p) { WriteFile(p, "# " + std::string(2000, 'x') + "\n"); },
         refused + "1: longer than 1024 bytes"},
        {"Big5 rather than UTF-8",
         [](const fs::path& p) { WriteFile(p, "\xA4\xA4\xA4\xE5 | zh-TW | male | espeak-ng | cmn\n"); },
         refused + "1: the line is not valid UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(catalogue_);
        row.breakIt(catalogue_);
        ExpectBoxTwice(*Form1->GB_Speech_Button, kErrorBox, row.text);
        fs::remove(catalogue_);
        WriteFile(catalogue_, kGoodCatalogue);
        ExpectSpoken(*Form1->GB_Speech_Button);
        Form1->SpVoice1->Disconnect();
    }
}

// Whatever holds the next name, a file of an earlier run, a link or a FIFO, is left as it is
// and the stream takes the next free number.
TEST_F(HostileTest, WavFilesNeverReplaceWhatIsThereAndTakeTheNextFreeNumber) {
    const fs::path elsewhere = data_ / "not-a-stream";
    WriteFile(elsewhere, "kept");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } rows[] = {
        {"a file of an earlier run", [](const fs::path& p) { WriteFile(p, "yesterday"); }},
        {"a symbolic link", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
        {"a dangling symbolic link", [&](const fs::path& p) { fs::create_symlink(data_ / "nothing", p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    int number = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path planted = wav_ / StreamName(number);
        row.plant(planted);
        const auto before = fs::symlink_status(planted).type();
        ExpectSpoken(*Form1->En_Speech_Button);
        EXPECT_EQ(fs::symlink_status(planted).type(), before);
        const fs::path taken = wav_ / StreamName(number + 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(taken))) << taken;
        EXPECT_GT(testsupport::ReadWav(taken).samples.size(), 0u);
        number += 2;
    }
    EXPECT_EQ(Contents(elsewhere), "kept");
    EXPECT_FALSE(fs::exists(data_ / "nothing"));
    EXPECT_EQ(Contents(wav_ / StreamName(1)), "yesterday");
}

TEST_F(HostileTest, WavDirectoryThatTakesNoFilesIsReportedAndThePressAfterTheRepairSpeaks) {
    // As root a mode does not stop a write; a read-only mount does.
    RUN_IN_CHILD(geteuid() == 0);
    const std::string dir = wav_.path().string();
    const struct {
        const char* what;
        std::function<void()> breakIt, repair;
        std::string text;
    } rows[] = {
        {"removed", [&] { fs::remove_all(wav_.path()); }, [&] { fs::create_directory(wav_.path()); },
         "The directory " + dir + " for WAV files is not there: No such file or directory"},
        {"read-only",
         [&] {
             if (geteuid() != 0) {
                 fs::permissions(wav_.path(), fs::perms::owner_read | fs::perms::owner_exec);
                 return;
             }
             BindMount(wav_.path(), wav_.path());
             ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                 << Errno();
         },
         [&] {
             if (geteuid() != 0)
                 fs::permissions(wav_.path(), fs::perms::owner_all);
             else
                 Unmount(wav_.path());
         },
         "WAV files cannot be written to " + dir + ": " +
             (geteuid() == 0 ? "Read-only file system" : "Permission denied")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.breakIt();
        ExpectBoxTwice(*Form1->En_Speech_Button, kQuestionBox, "No sound output is available. " + row.text);
        row.repair();
        ExpectSpoken(*Form1->En_Speech_Button);
    }
}

// Made read-only while a request is being written and another waits: the file being written is
// finished whole, the one waiting is not made and the log says why, and once the folder takes
// files again the next press speaks.
TEST_F(HostileTest, WavDirectoryMadeReadOnlyWhileSpeakingCostsOnlyTheRequestsAfter) {
    RUN_IN_CHILD(true);
    const std::string dir = wav_.path().string();
    // Minutes of speech, written for a few seconds: still being written when the folder changes.
    Form1->Edit1->SetText(AnsiString(faults::LongText(20)));
    testing::internal::CaptureStderr();
    Press(*Form1->En_Speech_Button);
    EXPECT_TRUE(session::WaitUntil(
        [&] {
            std::error_code none;
            return fs::file_size(wav_ / StreamName(1), none) > (64u << 10) && !none;
        },
        std::chrono::seconds(20)));
    Form1->Edit1->SetText(AnsiString("queued behind it"));
    Press(*Form1->En_Speech_Button);
    // A mount of its own over the folder: the file open already stays on the one below.
    BindMount(wav_.path(), wav_.path());
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << Errno();
    EXPECT_TRUE(
        session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, faults::kSpeechLimit));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.boxes().back().text;
    EXPECT_NE(log.find("fayin: This text is not saved. " + dir + "/" + StreamName(2) +
                       ": cannot write: Read-only file system. Check the directory that FAYIN_AUDIO names"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(StreamName(1)), std::string::npos) << "the first request was cut: " << log;
    const auto first = testsupport::ReadWav(wav_ / StreamName(1));
    EXPECT_TRUE(first.valid && first.samples.size() > 16000u * 60)
        << "the request being written was not finished whole";
    EXPECT_TRUE(session::SpeechIdle(*Form1->SpVoice1));
    ExpectBox(*Form1->En_Speech_Button, kQuestionBox, "WAV files cannot be written to " + dir);
    Unmount(wav_.path());
    ExpectSpoken(*Form1->En_Speech_Button);
    EXPECT_TRUE(fs::exists(wav_ / StreamName(2))) << "the number of the file not made is taken again";
}

TEST_F(HostileTest, FullDiskEndsTheRequestWithAValidFileSaysSoAndTheNextRequestTriesAgain) {
    RUN_IN_CHILD(true);
    const std::string dir = wav_.path().string();
    ASSERT_EQ(mount("fayin-full", dir.c_str(), "tmpfs", 0, "size=256k"), 0) << Errno();
    // Room for a header and some sound, far less than the ten seconds of the text.
    const fs::path filler = wav_ / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        out << std::string(192 << 10, '\0');
    }
    Form1->Edit1->SetText(AnsiString(kLongText));
    const std::string log = ExpectTaken(*Form1->En_Speech_Button);
    EXPECT_NE(log.find(dir + "/stream-0001.wav: the disk is full"), std::string::npos) << log;
    EXPECT_NE(log.find("the next request tries again"), std::string::npos) << log;
    const auto full = testsupport::ReadWav(wav_ / "stream-0001.wav");
    EXPECT_TRUE(full.valid) << "the header does not match what was written";
    EXPECT_GT(full.samples.size(), 0u);
    std::printf("[ figure   ] the full disk kept %zu samples in a valid file; the log said: %s",
                full.samples.size(), log.c_str());

    fs::remove(filler);
    Form1->Edit1->SetText(AnsiString("room again"));
    ExpectSpoken(*Form1->En_Speech_Button);
    Unmount(wav_.path());
}

// Under a file-size limit (ulimit -f) the file stops at the limit with a true header, the log
// says so, and the next text that fits is spoken, in English and in Chinese. The test ignores
// SIGXFSZ as the program's main does; that the program itself survives is limits.sh's check.
TEST_F(HostileTest, FileSizeLimitEndsTheRequestWithAValidFileSaysSoAndTheProgramGoesOn) {
    RUN_IN_CHILD(false);
    constexpr rlim_t kLimit = 128 << 10;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << Errno();
    Form1->Edit1->SetText(AnsiString(kLongText));
    const std::string log = ExpectTaken(*Form1->En_Speech_Button);
    const std::string path = (wav_ / StreamName(1)).string();
    EXPECT_NE(log.find(path + ": the file has reached the largest size this program may write"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ulimit -f"), std::string::npos) << log;
    const auto cut = testsupport::ReadWav(path);
    EXPECT_TRUE(cut.valid);
    EXPECT_EQ(cut.samples.size(), (kLimit - 44) / 2);

    Form1->Edit1->SetText(AnsiString("short"));
    ExpectSpoken(*Form1->En_Speech_Button);
    ExpectSpoken(*Form1->GB_Speech_Button);
}

// Out of descriptors (the limit on open files reached) when the helper must be replaced: the
// log says that, and what to do, rather than blame the installation; once descriptors are
// free again the next press speaks.
TEST_F(HostileTest, NoDescriptorLeftForANewHelperIsToldAsSuch) {
    RUN_IN_CHILD(false);
    ExpectSpoken(*Form1->En_Speech_Button);
    const auto helpers = fixture::HelperPids();
    ASSERT_EQ(helpers.size(), 1u);
    kill(helpers[0], SIGKILL);
    rlimit files;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 1024);  // a few to fill, not a million
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0) << Errno();
    testing::internal::CaptureStderr();  // before: it opens a file
    std::vector<int> taken;
    for (int fd; (fd = dup(STDIN_FILENO)) >= 0;)
        taken.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    Press(*Form1->En_Speech_Button);
    EXPECT_TRUE(
        session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, faults::kSpeechLimit));
    for (int fd : taken)
        close(fd);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.boxes().back().text;
    EXPECT_NE(
        log.find("The speech synthesis helper could not be started. No pipe: Too many open files. Close "
                 "other programs, or raise the limit on open files (ulimit -n)"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("installed completely"), std::string::npos) << log;
    EXPECT_EQ(log.find("crashed"), std::string::npos) << log;
    ExpectSpoken(*Form1->En_Speech_Button);
}

// The Chinese press with the conversion data gone or broken: the error display says which
// file and why, and nothing is spoken, not even the English part of the text.
TEST_F(HostileTest, ConversionDataThatCannotBeLoadedIsShownAndNothingIsSpoken) {
    RUN_IN_CHILD(true);
    const fs::path data = FAYIN_OPENCC_DATA_DIR;
    const std::string cannot = "The Traditional-to-Simplified conversion data cannot be loaded: ";
    const fs::path copy = data_ / "opencc";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string text;
    } rows[] = {
        {"hidden", [](const fs::path&) {},
         cannot + (data / "t2s.json").string() + ": No such file or directory"},
        {"the configuration a FIFO",
         [&](const fs::path& dir) {
             fs::copy(data, dir);
             fs::remove(dir / "t2s.json");
             ASSERT_EQ(mkfifo((dir / "t2s.json").c_str(), 0600), 0);
         },
         cannot + (data / "t2s.json").string() + ": is a FIFO, not a regular file"},
        {"a dictionary broken",
         [&](const fs::path& dir) {
             fs::copy(data, dir);
             WriteFile(dir / "TSCharacters.ocd2", "not a dictionary");
         },
         cannot + (data / "TSCharacters.ocd2").string() + ": "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(copy);
        fs::create_directory(copy);
        row.make(copy);
        BindMount(copy, data);
        ExpectBoxTwice(*Form1->GB_Speech_Button, kErrorBox, row.text);
        EXPECT_TRUE(Spoken().empty()) << "a request was spoken";
        Unmount(data);
    }
    ExpectSpoken(*Form1->GB_Speech_Button);
}

// OpenCC would look in the current directory first; a broken dictionary there must change
// nothing.
TEST_F(HostileTest, DictionaryInTheCurrentDirectoryIsNotUsed) {
    RUN_IN_CHILD(false);
    for (const char* name : {"t2s.json", "TSCharacters.ocd2", "TSPhrases.ocd2"})
        WriteFile(data_ / name, "planted");
    const fs::path before = fs::current_path();
    fs::current_path(data_.path());
    ExpectSpoken(*Form1->GB_Speech_Button);
    ExpectSpoken(*Form1->GB_Speech_Button);
    fs::current_path(before);
}

// Without /proc the program cannot read its own path: what it looks for under the install
// prefix it was built for is named in the box, and what was planted in the current
// directory is neither read nor run.
TEST_F(HostileTest, WithoutProcNothingIsTakenFromTheCurrentDirectory) {
    RUN_IN_CHILD(true);
    const fs::path planted = data_ / "planted";
    fs::create_directories(planted / FAYIN_HELPER_DIR);
    fs::create_directories(planted / FAYIN_DATA_DIR);
    WriteFile(planted / FAYIN_DATA_DIR / "voices.conf", kGoodCatalogue);
    const fs::path ran = data_ / "planted-helper-ran";
    const fs::path helper = planted / FAYIN_HELPER_DIR / "fayin-synth";
    WriteFile(helper, "#!/bin/sh\ntouch " + ran.string() + "\n");
    fs::permissions(helper, fs::perms::owner_all);
    const fs::path installedHelper = fs::path(FAYIN_INSTALL_PREFIX) / FAYIN_HELPER_DIR / "fayin-synth";
    const fs::path installedVoices = fs::path(FAYIN_INSTALL_PREFIX) / FAYIN_DATA_DIR / "voices.conf";
    // What an installed copy holds under the prefix is hidden, so that the boxes must name the
    // prefix's paths whatever is installed here.
    std::vector<fs::path> hidden;
    for (const fs::path& installed : {installedHelper.parent_path(), installedVoices.parent_path()}) {
        if (!fs::is_directory(installed))
            continue;
        ASSERT_EQ(mount("fayin-not-installed", installed.c_str(), "tmpfs", 0, nullptr), 0)
            << installed << Errno();
        hidden.push_back(installed);
    }

    const fs::path before = fs::current_path();
    fs::current_path(planted);
    ASSERT_EQ(mount("fayin-no-proc", "/proc", "tmpfs", 0, nullptr), 0) << Errno();
    {
        fixture::Setting voices("FAYIN_VOICES", std::nullopt);
        ExpectBoxTwice(*Form1->GB_Speech_Button, kErrorBox,
                       "The voice catalogue cannot be read. " + installedVoices.string() +
                           ": No such file or directory");
        Form1->SpVoice1->Disconnect();
    }
    ExpectBoxTwice(*Form1->En_Speech_Button, kQuestionBox,
                   "The speech synthesis helper could not be started. " + installedHelper.string() +
                       ": No such file or directory");
    EXPECT_FALSE(fs::exists(ran)) << "the helper planted in the current directory was run";
    Form1->SpVoice1->Disconnect();

    Unmount("/proc");
    for (const fs::path& installed : hidden)
        Unmount(installed);
    fs::current_path(before);
    ExpectSpoken(*Form1->En_Speech_Button);
    EXPECT_FALSE(fs::exists(ran));
}

}  // namespace
