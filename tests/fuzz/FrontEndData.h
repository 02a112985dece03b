#pragma once
// The Mandarin front end loaded from data files written for a fuzz target, as the helper loads
// the installed ones: a small word table and polyphone model that reach segmentation, words,
// 一/不, erhua and context rules, or either of them replaced by the fuzzer's input.

#include "mandarin/FrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace fuzzdata {

inline constexpr std::string_view kTable =
    "#total\t100000\n一会儿\tyi2 hui4 r5\t50\n一样\tyi1 yang4\t300\n不对\tbu4 dui4\t80\n个\tge4\t900\n"
    "哪儿\tna3 r5\n对不起\tdui4 bu5 qi3\n银行\tyin2 hang2\t200\n行\txing2\t400\n长\tchang2\t300\n"
    "的\tde5\t5000\n中的\tzhong4 di4\n𠀀𠀁\tqiu1 he1\n";
inline constexpr std::string_view kModel =
    "# fuzz\n长\t*\tzhang3\n长\t1\t1\t$\tchang2\n长\t-3\t-1\t^银行\tzhang3\n行\t-1\t1\t银行,\thang2\n"
    "的\t-1\t2\t中的一a\tdi4\n𠀀\t0\t0\t𠀀\tqiu2\n";

// A folder for the data files, removed with them when the process ends.
class DataDir {
public:
    DataDir() {
        if (!mkdtemp(path_.data()))
            std::abort();
    }
    ~DataDir() {
        for (const char* name : kFiles)
            std::remove((path_ + name).c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    static constexpr const char* kFiles[] = {"/mandarin.lex", "/polyphones.tsv"};

private:
    std::string path_ = "/tmp/fuzz-frontend-XXXXXX";
};

// The front end of a data folder holding `table` as mandarin.lex and `model` as polyphones.tsv;
// `warning` says what it refused. The folder is made once and its files rewritten each time.
inline std::unique_ptr<mandarin::FrontEnd> load(std::string_view table, std::string_view model,
                                                std::string& warning) {
    static const DataDir dir;
    for (const auto& [name, text] :
         {std::pair{DataDir::kFiles[0], table}, std::pair{DataDir::kFiles[1], model}}) {
        FILE* f = std::fopen((dir.path() + name).c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
            std::abort();
    }
    return mandarin::FrontEnd::load(dir.path(), warning);
}

// The small table and model, which must load.
inline std::unique_ptr<mandarin::FrontEnd> small() {
    std::string warning;
    auto frontEnd = load(kTable, kModel, warning);
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
        std::abort();
    }
    return frontEnd;
}

}  // namespace fuzzdata
