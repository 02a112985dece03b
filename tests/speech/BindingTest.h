#pragma once
// Tests of the binding run inside an apartment and must leave no service object alive.

#include "platform/com/Com.h"
#include "speech/SpVoice.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace fixture {

struct DestroyComponent {
    void operator()(TComponent* component) const { TComponent::Destroy(component); }
};
using VoicePtr = std::unique_ptr<TSpVoice, DestroyComponent>;

// "新注音輸入法 Microsoft" in Big5, the window's preset text.
inline const AnsiString kPreset = "\xB7s\xAA`\xAD\xB5\xBF\xE9\xA4J\xAAk Microsoft";

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        liveBefore_ = com::LiveObjectCount();
    }
    void TearDown() override {
        EXPECT_EQ(com::LiveObjectCount(), liveBefore_) << "service objects leaked";
        CoUninitialize();
    }

private:
    long liveBefore_ = 0;
};

// The line of a source file (relative to the repository) that holds `needle`, so that a test
// can name the exact line a report must cite.
inline int LineOf(const std::string& file, const std::string& needle) {
    std::ifstream in(std::string(FAYIN_SOURCE_DIR) + "/" + file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(needle) != std::string::npos)
            return number;
    ADD_FAILURE() << needle << " not found in " << file;
    return -1;
}

}  // namespace fixture
