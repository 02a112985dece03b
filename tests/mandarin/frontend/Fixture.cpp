#include "tests/mandarin/frontend/Fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unicode/unistr.h>
#include <unistd.h>
#include <vector>

namespace mandarin::test {

namespace {

struct TempFile {
    std::string path;
    ~TempFile() { std::filesystem::remove(path); }
};

}  // namespace

std::u16string u16(std::string_view utf8) {
    // The length is passed along, so the view needs no terminating zero. Malformed UTF-8 becomes
    // U+FFFD rather than an error.
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                          static_cast<std::size_t>(s.length()));
}

const std::string& fixtureTablePath() {
    static const TempFile file = [] {
        // Counts as the build takes them from jieba's dictionary, out of the total: a word without
        // one counts 1 (我一 is no word of speech).
        std::vector<std::string> lines = {
            "#total\t1000000",
            "银行\tyin2 hang2\t500",
            "音乐\tyin1 yue4",
            "重新\tchong2 xin1",
            "重要\tzhong4 yao4\t1000",
            "注音\tzhu4 yin1",
            "输入法\tshu1 ru4 fa3",
            "一样\tyi1 yang4",
            "一定\tyi1 ding4\t500",
            "一起\tyi1 qi3",
            "一般\tyi4 ban1",
            "一个\tyi2 ge4",
            "统一\ttong3 yi1",
            "我一\two3 yi1",
            "第一\tdi4 yi1",
            "一一\tyi1 yi1",
            "不对\tbu4 dui4",
            "不要\tbu2 yao4",
            "不是\tbu4 shi5",
            "对不起\tdui4 bu5 qi3",
            "不得了\tbu4 de2 liao3",
            "得\tde2",
            "只不过\tzhi3 bu4 guo4",
            "一会儿\tyi2 hui4 r5",
            "一点儿\tyi4 dian3 r5",
            "哪儿\tna3 r5",
            "这儿\tzhe4 r5",
            "女儿\tnv3 er2",
            "纸\tzhi3",
            "个\tge4",
            "是\tshi4\t20000",
            "要\tyao4",
            "好\thao3",
            "去\tqu4",
            "天\ttian1",
            "来\tlai2",
            "看\tkan4",
            "说\tshuo1",
            "年\tnian2",
            "人\tren2",
            "本\tben3",
            "次\tci4",
            "听\tting1",
            // Segmentation by likelihood: 中的 and 的是 are rare literary words, 的 and 中 common.
            "中的\tzhong4 di4",
            "的是\tdi2 shi4",
            "中\tzhong1\t5000",
            "的\tde5\t30000",
            "系统\txi4 tong3\t2000",
            "了结\tliao3 jie2\t20",
            "递交\tdi4 jiao1\t100",
            "结案\tjie2 an4\t100",
            "了\tle5\t20000",
            "长\tchang2\t800",
            "长大\tzhang3 da4\t300",
            "大\tda4\t5000",
            "很\then3\t3000",
            // A word of degree before a word with a light syllable, written in full by the entry;
            // a longer word that begins with a light one and says its own tone.
            "漂亮\tpiao4 liang5\t1000",
            "很漂亮\then3 piao4 liang4\t10",
            "东西\tdong1 xi5\t1000",
            "东西方\tdong1 xi1 fang1\t10",
        };
        std::sort(lines.begin(), lines.end());
        auto file =
            std::filesystem::temp_directory_path() / ("fayin-fixture-" + std::to_string(getpid()) + ".lex");
        std::ofstream out(file, std::ios::binary);
        for (const auto& line : lines)
            out << line << '\n';
        return TempFile{file.string()};
    }();
    return file.path;
}

}  // namespace mandarin::test
