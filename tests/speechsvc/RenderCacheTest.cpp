// What the cache of renders keeps and drops: the oldest beyond the count or the samples it
// holds, with a render found counted as new; one too long is never kept; one kept again
// replaces the render before it, in the count and the samples held alike.

#include "platform/speechsvc/RenderCache.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using speechsvc::Render;
using speechsvc::RenderCache;
using speechsvc::RenderKey;

struct Keys {
    std::vector<std::u16string> texts;
    explicit Keys(int count) {
        for (int i = 0; i < count; ++i)
            texts.push_back(u"text " + std::u16string(1, char16_t(u'a' + i)));
    }
    RenderKey operator[](int i) const { return {synth::Engine::kFlite, "cmu_us_slt", -1, 100, texts[i]}; }
};

Render Samples(std::size_t count) { return {16000, std::vector<std::int16_t>(count, 1)}; }

TEST(RenderCache, KeepsTheNewestWithinItsLimits) {
    const Keys key(20);
    {
        SCOPED_TRACE("beyond the count, the oldest goes; one found counts as new");
        RenderCache cache;
        for (int i = 0; i < int(RenderCache::kMaxRenders); ++i)
            cache.Keep(key[i], Samples(10));
        ASSERT_NE(cache.Find(key[0]), nullptr);
        cache.Keep(key[16], Samples(10));
        EXPECT_NE(cache.Find(key[0]), nullptr);
        EXPECT_EQ(cache.Find(key[1]), nullptr);
        EXPECT_NE(cache.Find(key[16]), nullptr);
    }
    {
        SCOPED_TRACE("beyond the samples held, the oldest goes");
        RenderCache cache;
        const std::size_t quarter = RenderCache::kMaxTotalSamples / 4;
        for (int i = 0; i < 5; ++i)
            cache.Keep(key[i], Samples(quarter));
        EXPECT_EQ(cache.Find(key[0]), nullptr);
        for (int i = 1; i < 5; ++i)
            EXPECT_NE(cache.Find(key[i]), nullptr) << i;
    }
    {
        SCOPED_TRACE("kept again, a text replaces its render");
        RenderCache cache;
        const std::size_t quarter = RenderCache::kMaxTotalSamples / 4;
        for (int i = 0; i < 5; ++i)
            cache.Keep(key[0], Samples(quarter));
        for (int i = 1; i < 4; ++i)
            cache.Keep(key[i], Samples(quarter));
        const Render* first = cache.Find(key[0]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->samples.size(), quarter);
    }
    {
        SCOPED_TRACE("too long to keep; another rate is another text");
        RenderCache cache;
        cache.Keep(key[0], Samples(RenderCache::kMaxSamples + 1));
        EXPECT_EQ(cache.Find(key[0]), nullptr);
        cache.Keep(key[1], Samples(10));
        RenderKey faster = key[1];
        faster.rate = 0;
        EXPECT_EQ(cache.Find(faster), nullptr);
    }
}

}  // namespace
