#pragma once
// The hand-written rules: the reading of a character standing alone that the words beside it
// decide, where its lone reading in the table and the model (trained on encyclopedia text) is
// another. Two particles, 地 and 得, and nine other characters: the verbs 长, 教, 数, 倒, 还, 弹
// and 重, 为 "for" and the measure word 只; and a surname after 姓. Written for what users type
// (他慢慢地走, 你说得对, 这条路很长, 老师教我们, 数了数, 倒水, 还钱, 弹吉他, 重来, 他为我做饭, 这只狗,
// 我姓单).

#include <string_view>

namespace mandarin {

// Within the character's run of Han characters: `before` is the run before it, ending with
// `word`, the word the segmentation put before it; `after` is the rest of the run. The
// tone-digit reading, static; empty when no rule applies.
std::string_view handReading(char32_t c, std::u32string_view before, std::u32string_view word,
                             std::u32string_view after);

// A word of degree before an adjective: 很, 太, 非常, 这么...
bool isDegreeWord(std::u32string_view word);

}  // namespace mandarin
