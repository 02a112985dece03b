// The bounded reader for files named by settings: what it reads, and what it refuses
// without blocking or reading past its limit.

#include "platform/files/SmallFile.h"

#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Builds one directory holding each kind of path a setting could name, then runs every path
// through the reader and the checker with the same 10-byte limit, comparing text and refusal
// message.
class SmallFileTest : public testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& contents) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << contents;
        return dir_ / name;
    }
    const testsupport::TempDir dir_;
};

TEST_F(SmallFileTest, ReadsRegularFilesUpToTheLimitAndRefusesTheRestSayingWhy) {
    const fs::path fifo = dir_ / "fifo";
    // Nothing opens the writing end, so a plain blocking open for reading would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The relative target resolves beside the link, so it points to itself.
    fs::create_symlink("loop", dir_ / "loop");
    fs::create_symlink(Write("target", "via a link"), dir_ / "link");
    const struct {
        fs::path path;
        std::string contents;  // what is read; empty when refused
        std::string why;       // after "<path>: "
    } rows[] = {
        {Write("ten", "0123456789"), "0123456789", ""},
        {Write("empty", ""), "", ""},
        {dir_ / "link", "via a link", ""},
        {Write("eleven", "0123456789A"), "", "is larger than 10 bytes"},
        {Write("sparse", ""), "", "is larger than 10 bytes"},
        {fifo, "", "is a FIFO, not a regular file"},
        {"/dev/zero", "", "is a character device, not a regular file"},
        {dir_.path(), "", "Is a directory"},
        {dir_ / "loop", "", "Too many levels of symbolic links"},
        {dir_ / "missing", "", "No such file or directory"},
    };
    // Must follow the table, whose initializer creates the file; the cast keeps 20 * 2^30 from
    // overflowing int.
    fs::resize_file(dir_ / "sparse", std::uintmax_t(20) << 30);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Refused rows expect empty contents, so leftover text fails the test.
        std::string contents = "stale";
        const std::string why = files::ReadSmallFile(row.path.string(), 10, contents);
        EXPECT_EQ(contents, row.contents);
        EXPECT_EQ(why, row.why.empty() ? "" : row.path.string() + ": " + row.why);
        EXPECT_EQ(files::CheckSmallFile(row.path.string(), 10), why);
    }
}

}  // namespace
