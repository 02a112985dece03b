// Which leading samples the sound server may skip: only silence, and never more than asked.

#include "platform/speechsvc/AudioOutput.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// -60 dBFS is 32.77 in 16-bit samples, so magnitudes up to 32 are silence and 33 is sound. The
// count stops at the first sound or at the limit, whichever comes first.
TEST(SilentLeadTest, SkipsOnlySilenceUpToTheLimit) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        std::size_t limit;
        std::size_t skipped;
    };
    const Case cases[] = {
        {"exact zeros, then sound", {0, 0, 0, 500, 0}, 10, 3},
        {"noise below -60 dBFS", {12, -32, 32, -20, 33}, 10, 4},
        {"-60 dBFS itself is sound, either sign", {-33, 0}, 10, 0},
        {"a quiet start past the limit is kept", {0, 0, 0, 0, 0, 900}, 2, 2},
        {"all silence within the limit", {0, 1, -1}, 10, 3},
        {"nothing", {}, 10, 0},
        {"the loudest negative sample", {0, -32768}, 10, 1},
    };
    // The empty case passes a length of zero, where data() may be null.
    for (const Case& c : cases)
        EXPECT_EQ(speechsvc::SilentLead(c.samples.data(), c.samples.size(), c.limit), c.skipped) << c.what;
}

}  // namespace
