#pragma once
// Readings of a character standing alone that the words beside it decide: the particles 地 and
// 得, the verbs 长, 教, 数, 倒, 还, 弹 and 重, 为 "for" and the measure word 只, whose lone reading
// in the table and the model (trained on encyclopedia text) is another. Written by hand, for what
// users type (他慢慢地走, 你说得对, 这条路很长, 老师教我们, 数了数, 倒水, 还钱, 弹吉他, 重来,
// 他为我做饭, 这只狗).

#include <string_view>

namespace mandarin {

// Within the character's run of Han characters: `before` is the run before it, ending with
// `word`, the word the segmentation put before it; `after` is the rest of the run. The
// tone-digit reading, static; empty when no rule applies.
std::string_view particleReading(char32_t c, std::u32string_view before, std::u32string_view word,
                                 std::u32string_view after);

}  // namespace mandarin
