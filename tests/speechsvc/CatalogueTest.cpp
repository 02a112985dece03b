// The voice catalogue: what a file gives, and how each kind of bad file is refused.

#include "platform/speechsvc/Catalogue.h"

#include "VoiceFixture.h"
#include "platform/speechsvc/Paths.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/win/WinUser.h"
#include "tests/speechsvc/EspeakNames.h"
#include "tests/support/PiperFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using fixture::SystemText;
using speechsvc::LoadCatalogue;
using speechsvc::StatusKind;
using speechsvc::VoiceEntry;

class CatalogueTest : public testing::Test {
protected:
    std::filesystem::path Write(const std::string& contents) {
        std::ofstream(path_, std::ios::binary) << contents;
        return path_;
    }
    const std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("fayin-voices-" + std::to_string(getpid()) + ".conf");
    void TearDown() override { std::filesystem::remove(path_); }
    // A catalogue of `contents` is refused as invalid, its text naming the file and saying `says`.
    void ExpectRefused(const std::string& contents, const std::string& says) {
        SCOPED_TRACE(contents);
        std::vector<VoiceEntry> voices;
        const HRESULT status = LoadCatalogue(Write(contents), voices);
        EXPECT_EQ(StatusKind(status), speechsvc::SPERR_VOICES_INVALID);
        EXPECT_TRUE(voices.empty());
        const std::string text = SystemText(status);
        EXPECT_NE(text.find(path_.string()), std::string::npos) << text;
        EXPECT_NE(text.find(says), std::string::npos) << text;
    }
};

TEST_F(CatalogueTest, InstalledCatalogueListsMaryThenSimplifiedChinese) {
    std::vector<VoiceEntry> voices;
    // An ASSERT, as are the size checks, because the lines below index into the vector.
    ASSERT_EQ(LoadCatalogue(speechsvc::InstalledFile(FAYIN_DATA_DIR, "voices.conf"), voices), S_OK);
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0].description, u"Microsoft Mary");
    EXPECT_EQ(voices[0].language, "en-US");
    EXPECT_EQ(voices[0].gender, "female");
    EXPECT_EQ(voices[0].engine, synth::Engine::kFlite);
    EXPECT_EQ(voices[0].engineVoice, "cmu_us_slt");
    EXPECT_EQ(voices[1].description, u"Microsoft Simplified Chinese");
    EXPECT_EQ(voices[1].engine, synth::Engine::kEspeakNg);
    EXPECT_EQ(voices[1].engineVoice, "cmn-latn-pinyin");
}

TEST_F(CatalogueTest, ValidFilesGiveTheirEntriesInOrder) {
    // An empty file and one with only comments are valid and hold no voices. The other cases cover
    // blanks around fields, a missing gender, a last line without a line break, a carriage return
    // at the line's end, and two entries with the same description, both of which are kept.
    const struct {
        const char* contents;
        std::vector<std::u16string> descriptions;
    } cases[] = {
        {"", {}},
        {"# only a comment\n\n   \n", {}},
        {"  A | en | female | flite | cmu_us_slt  \n# between\nB|zh||espeak-ng|cmn-latn-pinyin",
         {u"A", u"B"}},
        {"\xE8\xAA\x9E\xE9\x9F\xB3 | zh | male | espeak-ng | en+f3\r\n", {u"語音"}},  // CRLF, variant
        {"Same | en | | espeak-ng | cmn-Latn-pinyin\nSame | en | | espeak-ng | CMN\n", {u"Same", u"Same"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        std::vector<VoiceEntry> voices;
        ASSERT_EQ(LoadCatalogue(Write(c.contents), voices), S_OK);
        std::vector<std::u16string> descriptions;
        for (const auto& v : voices)
            descriptions.push_back(v.description);
        EXPECT_EQ(descriptions, c.descriptions);
    }
}

TEST_F(CatalogueTest, BadEntriesAreRefusedSayingWhichAndWhy) {
    const struct {
        const char* contents;
        const char* says;
    } cases[] = {
        {"Mary | en | female | flite\n", "line 1: expected 5 fields"},
        {"A | en | female | flite | cmu_us_slt\nB | en | female | flite | cmu_us_slt | x\n",
         "line 2: expected 5"},
        {" | en | female | flite | cmu_us_slt\n", "the description is empty"},
        {"\xFF\xFE | en | female | flite | cmu_us_slt\n", "not valid UTF-8"},
        {"A | | female | flite | cmu_us_slt\n", "the language is empty"},
        {"A | en | robot | flite | cmu_us_slt\n", "unknown gender \"robot\""},
        {"A | en | female | sapi | Mary\n", "unknown engine \"sapi\""},
        {"A | en | female | flite | kal16\n", "flite has no voice \"kal16\""},
        {"A | en | female | flite |\n", "the engine voice is empty"},
        {"A | en | female | flite | cmu_us_slt\n# \xFF\n", "line 2: the line is not valid UTF-8"},
        {"A | en\xC3 | female | flite | cmu_us_slt\n", "line 1: the line is not valid UTF-8"},
    };
    for (const auto& c : cases)
        ExpectRefused(c.contents, c.says);
}

// The helper is sent what the catalogue stores, so a name it would refuse never loads.
TEST_F(CatalogueTest, EspeakVoiceNamesFollowTheHelpersRuleAndAreStoredAsSent) {
    for (const auto& c : fixture::kEspeakNames) {
        SCOPED_TRACE(c.name);
        std::vector<VoiceEntry> voices;
        const HRESULT status = LoadCatalogue(
            Write("# voices\nA | zh | male | espeak-ng | " + std::string(c.name) + "\n"), voices);
        if (!c.sent.empty()) {
            ASSERT_EQ(status, S_OK) << SystemText(status);
            ASSERT_EQ(voices.size(), 1u);
            EXPECT_EQ(voices[0].engineVoice, c.sent);
            continue;
        }
        EXPECT_EQ(StatusKind(status), speechsvc::SPERR_VOICES_INVALID);
        const std::string text = SystemText(status);
        EXPECT_NE(text.find(path_.string() + " line 2: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
    }
}

#ifdef FAYIN_HAVE_ONNXRUNTIME
// A piper voice by its name in the user's voices folder or by its model's path; one this machine
// cannot have falls back quietly to a later voice of its description, one that is broken is
// refused naming its file. The model here is a tiny one: the catalogue reads its structure and
// its configuration, never runs it.
TEST_F(CatalogueTest, PiperVoicesAreFoundCheckedAndFallBack) {
    const testsupport::TempDir home;
    const fixture::Setting data("XDG_DATA_HOME", home.path().string());
    const std::filesystem::path voices = home / "fayin" / "voices";
    const std::string model = testsupport::oddModelBytes(testsupport::OddModel::kWrongShape);
    const auto install = [&](const std::string& name, const std::string& bytes, const std::string& config) {
        std::filesystem::create_directories(voices / name);
        const std::string path = testsupport::writeFile(voices / name / (name + ".onnx"), bytes);
        if (!config.empty())
            testsupport::writeFile(path + ".json", config);
        return path;
    };
    const std::string tiny = install("tiny", model, testsupport::minimalConfig(16000));
    const std::string cut = install("cut", model.substr(0, model.size() - 5), testsupport::minimalConfig());
    const std::string bare = install("bare", model, "");
    const std::string odd =
        install("odd", model, R"({"audio": {"sample_rate": 22050}, "espeak": {"voice": "en"}})");
    const std::string flite = "Mary | en | female | flite | cmu_us_slt\n";

    const struct {
        std::string contents;
        std::vector<std::string> voices;  // engine voices stored, in order
        std::uint32_t firstRate;
    } found[] = {
        {"Mary | en | female | piper | tiny\n" + flite, {tiny, "cmu_us_slt"}, 16000},
        {"Mary | en | female | piper | " + tiny + "\n", {tiny}, 16000},
        {"Mary | en | female | piper | absent\n" + flite, {"cmu_us_slt"}, 16000},
        {"Mary | en | female | piper | absent\nOther | en | | flite | cmu_us_slt\n" + flite,
         {"cmu_us_slt", "cmu_us_slt"},
         16000},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.contents);
        std::vector<VoiceEntry> loaded;
        const HRESULT status = LoadCatalogue(Write(c.contents), loaded);
        ASSERT_EQ(status, S_OK) << SystemText(status);
        std::vector<std::string> stored;
        for (const auto& v : loaded)
            stored.push_back(v.engineVoice);
        EXPECT_EQ(stored, c.voices);
        EXPECT_EQ(loaded[0].sampleRate, c.firstRate);
    }

    const struct {
        std::string contents;
        std::string says;
    } refused[] = {
        {"Mary | en | female | piper | absent\n", "line 1: the piper voice \"absent\" is not installed (no " +
                                                      (voices / "absent" / "absent.onnx").string() +
                                                      "); fayin-get-voice absent fetches it"},
        {flite + "Mary | en | female | piper | absent\n",
         "line 2: the piper voice \"absent\" is not installed"},
        {"Mary | en | female | piper | " + (home / "gone.onnx").string() + "\n" + flite,
         (home / "gone.onnx").string() + ": No such file"},
        {"Mary | en | female | piper | cut\n" + flite, cut + " is cut short"},
        {"Mary | en | female | piper | bare\n" + flite, bare + ".json: "},
        {"Mary | en | female | piper | odd\n" + flite, odd + ".json has no phoneme_id_map"},
        {"Mary | en | female | piper | ../tiny\n", "neither a voice's name"},
        {"Mary | en | female | piper | voices/tiny.onnx\n", "neither a voice's name"},
    };
    for (const auto& c : refused)
        ExpectRefused(c.contents, c.says);

    // The installed catalogue's English voice is the piper voice once it is installed.
    install("en_US-ljspeech-medium", model, testsupport::minimalConfig(22050));
    std::vector<VoiceEntry> installed;
    ASSERT_EQ(LoadCatalogue(speechsvc::InstalledFile(FAYIN_DATA_DIR, "voices.conf"), installed), S_OK);
    ASSERT_EQ(installed.size(), 3u);
    EXPECT_EQ(installed[0].description, u"Microsoft Mary");
    EXPECT_EQ(installed[0].engine, synth::Engine::kPiper);
    EXPECT_EQ(installed[0].sampleRate, 22050u);
    EXPECT_EQ(installed[1].engine, synth::Engine::kFlite);
}
#else
// Built without the neural engine: a piper voice falls back, or is refused saying why.
TEST_F(CatalogueTest, PiperVoicesNeedTheNeuralEngine) {
    std::vector<VoiceEntry> voices;
    ASSERT_EQ(LoadCatalogue(
                  Write("A | en | | piper | en_US-ljspeech-medium\nA | en | | flite | cmu_us_slt\n"), voices),
              S_OK);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].engine, synth::Engine::kFlite);
    ExpectRefused("A | en | | piper | /voices/a.onnx\n", "line 1: this build of fayin has no neural engine");
}
#endif

TEST_F(CatalogueTest, MissingOrUnreadableFileNamesTheFile) {
    const std::string missing =
        (std::filesystem::temp_directory_path() / "fayin-no-such-voices.conf").string();
    const std::string directory = std::filesystem::temp_directory_path().string();
    // The directory exists but cannot be read as a file, so it must give the same kind of status
    // as the missing path.
    for (const auto& path : {missing, directory}) {
        SCOPED_TRACE(path);
        std::vector<VoiceEntry> voices;
        const HRESULT status = LoadCatalogue(path, voices);
        EXPECT_EQ(StatusKind(status), speechsvc::SPERR_VOICES_UNREADABLE);
        const std::string text = SystemText(status);
        // rfind with position 0 tests the beginning of the text only. The reason that follows the
        // path is left open.
        EXPECT_EQ(text.rfind("The voice catalogue cannot be read. " + path + ": ", 0), 0u) << text;
    }
}

TEST_F(CatalogueTest, CataloguePathFollowsTheSetting) {
    {
        // The block ends this setting before the next one begins, so the two don't overlap. The
        // path is only returned here, so no such file is needed.
        fixture::Setting voices("FAYIN_VOICES", "/etc/fayin/voices.conf");
        EXPECT_EQ(speechsvc::CataloguePath(), "/etc/fayin/voices.conf");
    }
    // Without a setting, the path falls back to the installed catalogue, the same file the first
    // test loads.
    fixture::Setting voices("FAYIN_VOICES", std::nullopt);
    EXPECT_EQ(speechsvc::CataloguePath(), speechsvc::InstalledFile(FAYIN_DATA_DIR, "voices.conf"));
}

}  // namespace
