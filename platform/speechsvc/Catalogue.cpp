#include "platform/speechsvc/Catalogue.h"

#include "platform/files/SmallFile.h"
#include "platform/speechsvc/Paths.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/protocol/PiperVoice.h"
#include "platform/speechsvc/protocol/VoiceName.h"
#include "platform/strings/AsciiText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unicode/ustring.h>
#include <unistd.h>

// Format of the catalogue file (UTF-8): one voice per line, five fields separated by '|':
//   description | language | gender | engine | engine voice
// Blank lines and lines whose first non-blank character is '#' are ignored; blanks around a
// field are dropped. The engine is "flite", "espeak-ng" or "piper". An engine voice must exist:
// flite knows the voices its helper registers, espeak-ng the voices in its data directory named
// as VoiceName.h says, piper a voice installed in VoicesDir() by its name (letters, digits and
// "_.-") or a model named by its absolute path, with its configuration beside it
// (PiperVoice.h). The file is at most kMaxCatalogueBytes, a line at most kMaxLineBytes.

namespace speechsvc {
namespace {

// The flite voices fayin-synth links in.
constexpr std::array<const char*, 1> kFliteVoices{synth::kFliteVoice};

// A catalogue lists a handful of voices; these leave room for thousands.
constexpr std::size_t kMaxCatalogueBytes = 1 << 20;
constexpr std::size_t kMaxLineBytes = 1024;

std::string Trim(std::string_view text) { return std::string(strings::TrimBlanks(text)); }

std::filesystem::path EspeakDataDir() {
    // The same lookup libespeak-ng makes, so the helper sees the same voices.
    if (const char* env = std::getenv("ESPEAK_DATA_PATH"); env && *env)
        return std::filesystem::path(env) / "espeak-ng-data";
    return FAYIN_ESPEAK_DATA_DIR;
}

// espeak-ng's voice and variant files, listed once per data directory: loading the engine
// here would bring its crashes into this process.
const synth::EspeakVoiceNames& ListEspeakVoices() {
    static std::mutex mutex;
    static std::filesystem::path listedDir;
    static synth::EspeakVoiceNames listed;
    std::lock_guard lock(mutex);
    const auto dir = EspeakDataDir();
    if (dir == listedDir)
        return listed;
    listed = {};
    listedDir = dir;
    // ESPEAK_DATA_PATH may name any tree; espeak-ng's own has a few hundred files, and the
    // listing stops long after them rather than walk a whole disk on the window's thread.
    constexpr int kMaxEntries = 20000;
    std::error_code error;
    int entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir / "lang", error);
         !error && it != std::filesystem::recursive_directory_iterator() && ++entries < kMaxEntries;
         it.increment(error)) {
        if (it->is_regular_file(error))
            listed.AddVoice(it->path().filename().string());
    }
    for (auto it = std::filesystem::directory_iterator(dir / "voices" / "!v", error);
         !error && it != std::filesystem::directory_iterator() && ++entries < kMaxEntries;
         it.increment(error))
        listed.AddVariant(it->path().filename().string());
    return listed;
}

// Why an entry cannot be used. A piper voice this machine cannot have may be passed over for the
// voice an entry of the same description falls back to; a model that is there and broken, or
// a path that names nothing, is a mistake to be told.
struct Refusal {
    std::string why;
    bool passable = false;
};

bool IsVoiceName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find("..") == std::string::npos &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
           });
}

// Empty when `voice` (a name or a model's absolute path) is a usable piper voice; `voice`
// becomes its model's path and `sampleRate` its rate.
Refusal CheckPiperVoice(std::string& voice, std::uint32_t& sampleRate) {
#ifndef FAYIN_HAVE_ONNXRUNTIME
    return {
        "this build of fayin has no neural engine (it was built without ONNX Runtime), so it cannot speak "
        "the piper voice \"" +
            voice + "\"",
        true};
#else
    std::string model;
    if (voice.front() == '/') {
        model = voice;
    } else if (IsVoiceName(voice)) {
        model = VoicesDir() + "/" + voice + "/" + voice + ".onnx";
        std::error_code error;
        if (!std::filesystem::exists(model, error))
            return {"the piper voice \"" + voice + "\" is not installed (no " + model +
                        "); fayin-get-voice " + voice + " fetches it",
                    true};
    } else {
        return {"the piper voice \"" + voice +
                "\" is neither a voice's name (letters, digits and _.-) nor a model's absolute path"};
    }
    synth::PiperVoiceConfig config;
    if (std::string why = synth::CheckOnnxFile(model); !why.empty())
        return {why};
    if (std::string why = synth::ReadPiperConfig(model, config); !why.empty())
        return {why};
    voice = model;
    sampleRate = config.sampleRate;
    return {};
#endif
}

// Empty when the engine has the voice, else why not; `voice` becomes the name the helper is sent.
std::string CheckEngineVoice(synth::Engine engine, std::string& voice) {
    if (engine == synth::Engine::kFlite) {
        if (std::find(kFliteVoices.begin(), kFliteVoices.end(), voice) != kFliteVoices.end())
            return {};
        return "flite has no voice \"" + voice + "\"";
    }
    std::string sent;
    std::string why = ListEspeakVoices().Check(voice, sent);
    if (why.starts_with("espeak-ng has no voice"))
        why += " in " + EspeakDataDir().string();
    voice = std::move(sent);
    return why;
}

bool ToUtf16(const std::string& text, std::u16string& out) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    out.resize(length);
    status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), length, nullptr, text.data(), int32_t(text.size()), &status);
    return U_SUCCESS(status);
}

bool IsUtf8(const std::string& text) {
    std::u16string ignored;
    return ToUtf16(text, ignored);
}

// Empty when `line` is a valid entry, else why not.
Refusal ParseEntry(const std::string& line, VoiceEntry& entry) {
    std::vector<std::string> fields;
    std::string_view rest = line;
    for (;;) {
        const auto bar = rest.find('|');
        fields.push_back(Trim(rest.substr(0, bar)));
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    if (fields.size() != 5)
        return {"expected 5 fields separated by '|', found " + std::to_string(fields.size())};
    if (fields[0].empty())
        return {"the description is empty"};
    if (!ToUtf16(fields[0], entry.description))
        return {"the description is not valid UTF-8"};
    if (fields[1].empty())
        return {"the language is empty"};
    entry.language = fields[1];
    if (fields[2] != "female" && fields[2] != "male" && !fields[2].empty())
        return {"unknown gender \"" + fields[2] + "\" (female, male or empty)"};
    entry.gender = fields[2];
    if (fields[3] == "flite")
        entry.engine = synth::Engine::kFlite;
    else if (fields[3] == "espeak-ng")
        entry.engine = synth::Engine::kEspeakNg;
    else if (fields[3] == "piper")
        entry.engine = synth::Engine::kPiper;
    else
        return {"unknown engine \"" + fields[3] + "\" (flite, espeak-ng or piper)"};
    if (fields[4].empty())
        return {"the engine voice is empty"};
    entry.engineVoice = fields[4];
    if (entry.engine == synth::Engine::kPiper)
        return CheckPiperVoice(entry.engineVoice, entry.sampleRate);
    entry.sampleRate = synth::SampleRate(entry.engine);
    return {CheckEngineVoice(entry.engine, entry.engineVoice)};
}

}  // namespace

namespace {

std::string OurDataHome() {
    // A relative XDG_DATA_HOME is not a data home: XDG says to ignore it, and so do other readers.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/fayin";
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        home = user->pw_dir;
    return home + "/.local/share/fayin";
}

}  // namespace

std::string VoicesDir() { return OurDataHome() + "/voices"; }

std::string PolyphoneNetworkPath() { return OurDataHome() + "/mandarin/polyphones.net"; }

std::string CataloguePath() {
    if (const char* env = std::getenv("FAYIN_VOICES"); env && *env)
        return env;
    return InstalledFile(FAYIN_DATA_DIR, "voices.conf");
}

HRESULT LoadCatalogue(const std::string& path, std::vector<VoiceEntry>& voices) {
    voices.clear();
    std::string contents;
    if (const std::string why = files::ReadSmallFile(path, kMaxCatalogueBytes, contents); !why.empty())
        return Fail(SPERR_VOICES_UNREADABLE, why + ".");
    // Voices passed over so far, until a later entry of their description is found.
    struct PassedOver {
        int number;
        std::u16string description;
        std::string why;
    };
    std::vector<PassedOver> passed;
    const auto refuseAt = [&](int number, const std::string& why) {
        voices.clear();
        return Fail(SPERR_VOICES_INVALID, path + " line " + std::to_string(number) + ": " + why + ".");
    };
    std::string_view rest = contents;
    for (int number = 1; !rest.empty(); ++number) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const auto refuse = [&](const std::string& why) { return refuseAt(number, why); };
        if (line.size() > kMaxLineBytes)
            return refuse("longer than " + std::to_string(kMaxLineBytes) + " bytes");
        const std::string text = Trim(line);
        if (!IsUtf8(text))
            return refuse("the line is not valid UTF-8");
        if (text.empty() || text[0] == '#')
            continue;
        VoiceEntry entry;
        if (const Refusal refusal = ParseEntry(text, entry); refusal.passable) {
            passed.push_back({number, entry.description, refusal.why});
            continue;
        } else if (!refusal.why.empty()) {
            return refuse(refusal.why);
        }
        std::erase_if(passed, [&](const PassedOver& p) { return p.description == entry.description; });
        voices.push_back(std::move(entry));
    }
    if (!passed.empty())
        return refuseAt(passed.front().number, passed.front().why);
    return S_OK;
}

}  // namespace speechsvc
