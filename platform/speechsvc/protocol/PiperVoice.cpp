/*
 * Checks the two files of a voice without loading the model. The configuration is read as text,
 * parsed as JSON and copied field by field into a PiperVoiceConfig, each value being range-checked
 * on the way. The model is only walked along its top-level fields. Both checks answer with an
 * empty string for success or a message for the user; the inner steps return sentence endings such
 * as "has no graph", to which the public functions add the file's path.
 */
#include "platform/speechsvc/protocol/PiperVoice.h"

#include "platform/files/SmallFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace synth {
namespace {

// Published configurations are a few kilobytes; a speaker map of thousands still fits.
constexpr std::size_t kMaxConfigBytes = 4 << 20;

// The code point a key of the phoneme map stands for; 0 when it is not exactly one.
char32_t OneCodePoint(const std::string& key) {
    const auto* s = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t n = key.size();
    // The lead byte gives the length of the UTF-8 sequence; a continuation byte in first place
    // matches no case and gives 0.
    const std::size_t length = n == 0            ? 0
                               : s[0] < 0x80     ? 1
                               : s[0] >> 5 == 6  ? 2
                               : s[0] >> 4 == 14 ? 3
                               : s[0] >> 3 == 30 ? 4
                                                 : 0;
    // A key with anything after its first character is longer than the lead byte says, and is
    // refused here.
    if (length == 0 || length != n)
        return 0;
    if (length == 1)
        return s[0];
    // The shift leaves only the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The bytes C9 99 give 9, then 9 * 64 + 25 = 601, which is U+0259.
    char32_t c = s[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    return c;
}

// A number of the configuration, or `fallback` where it is absent; false when it is not a number.
bool OptionalNumber(const nlohmann::json& object, const char* key, float& out) {
    // An absent key leaves `out` as it was, so the default set in PiperVoiceConfig stands. An
    // "inference" that is not an object counts as absent too, while a key set to null is refused
    // below.
    if (!object.is_object() || !object.contains(key))
        return true;
    if (!object[key].is_number())
        return false;
    out = object[key].get<float>();
    return true;
}

std::string Parse(const nlohmann::json& json, PiperVoiceConfig& config) {
    if (!json.is_object())
        return "is not a JSON object";
    // The is_object test has to come before value(), which throws on any other JSON type.
    const auto rate = json.contains("audio") && json["audio"].is_object()
                          ? json["audio"].value("sample_rate", nlohmann::json())
                          : nlohmann::json();
    // A negative or fractional number is not is_number_unsigned, so a rate written as 22050.0 is
    // refused as well.
    if (!rate.is_number_unsigned() || rate.get<std::uint64_t>() < 8000 || rate.get<std::uint64_t>() > 192000)
        return "has no audio.sample_rate between 8000 and 192000";
    config.sampleRate = rate.get<std::uint32_t>();
    const auto voice = json.contains("espeak") && json["espeak"].is_object()
                           ? json["espeak"].value("voice", nlohmann::json())
                           : nlohmann::json();
    if (!voice.is_string() || voice.get<std::string>().empty())
        return "has no espeak.voice";
    config.espeakVoice = voice.get<std::string>();
    const nlohmann::json inference = json.value("inference", nlohmann::json::object());
    if (!OptionalNumber(inference, "noise_scale", config.noiseScale) ||
        !OptionalNumber(inference, "length_scale", config.lengthScale) ||
        !OptionalNumber(inference, "noise_w", config.noiseW))
        return "has an inference scale that is not a number";
    // Tested after the conversion to float, so a value too small for a float, such as 1e-60, has
    // become 0 and is refused.
    if (!(config.lengthScale > 0))
        return "has an inference.length_scale that is not positive";
    // Optional: without it the count stays 1. The shift binds tighter than the comparison, so the
    // largest count taken is 1048576.
    if (json.contains("num_speakers")) {
        if (!json["num_speakers"].is_number_unsigned() || json["num_speakers"].get<std::uint64_t>() < 1 ||
            json["num_speakers"].get<std::uint64_t>() > 1u << 20)
            return "has a num_speakers that is not a positive count";
        config.speakers = json["num_speakers"].get<std::uint32_t>();
    }
    if (!json.contains("phoneme_id_map") || !json["phoneme_id_map"].is_object())
        return "has no phoneme_id_map";
    for (const auto& [key, ids] : json["phoneme_id_map"].items()) {
        const char32_t phoneme = OneCodePoint(key);
        if (phoneme == 0 || !ids.is_array() || ids.empty())
            return "has a phoneme_id_map entry \"" + key + "\" that is not one character with its ids";
        // One character may map to several ids; they keep the order of the file.
        std::vector<std::int64_t>& out = config.phonemeIds[phoneme];
        for (const auto& id : ids) {
            if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 1u << 20)
                return "has a phoneme_id_map entry \"" + key + "\" whose ids are not small counts";
            out.push_back(id.get<std::int64_t>());
        }
    }
    // What every text is framed with: the start, the end, and the pad between phonemes.
    for (const char32_t needed : {U'^', U'$', U'_'})
        if (!config.phonemeIds.contains(needed))
            return std::string("has no id for \"") + char(needed) + "\" in its phoneme_id_map";
    return {};
}

}  // namespace

std::string PiperConfigPath(const std::string& modelPath) { return modelPath + ".json"; }

std::string ReadPiperConfig(const std::string& modelPath, PiperVoiceConfig& config) {
    config = {};
    const std::string path = PiperConfigPath(modelPath);
    std::string text;
    if (std::string why = files::ReadSmallFile(path, kMaxConfigBytes, text); !why.empty())
        return "the voice's configuration " + why;
    // The false turns exceptions off: bad JSON comes back as a discarded value instead of a throw.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return "the voice's configuration " + path + " is not valid JSON";
    if (std::string why = Parse(json, config); !why.empty()) {
        // Parse fills the fields as it goes, so a late failure would otherwise leave the caller a
        // half-filled configuration.
        config = {};
        return "the voice's configuration " + path + " " + why;
    }
    return {};
}

std::string CheckOnnxFile(const std::string& modelPath) {
    // Not opened blocking: the path may name a FIFO nobody writes.
    const int fd = open(modelPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "the voice's model " + modelPath + ": " + std::strerror(errno);
    // Zeroed so that the size read below is defined even when fstat fails.
    struct stat info {};
    std::string why;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = "is not a regular file";
    // An ONNX model is a protocol buffer message: a sequence of tagged fields. Walking the fields
    // of the top level reads a few bytes per field and finds a file cut short, since its last
    // field then claims more bytes than are left.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t at = 0;
    bool graph = false;
    bool ended = false;  // the file ends inside a field
    // Reads a base-128 number at `at`, low seven bits first, and moves `at` past it: AC 02 gives
    // 44 + (2 << 7) = 300. It fails either when no byte can be read, which sets `ended`, or when
    // ten bytes pass without one that closes the number, which does not.
    const auto varint = [&](std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            unsigned char byte;
            if (pread(fd, &byte, 1, off_t(at)) != 1) {
                ended = true;
                return false;
            }
            ++at;
            value |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    };
    while (why.empty() && at < size) {
        std::uint64_t tag, length = 0;
        // The field number is the tag without its low three bits, and protocol buffers number
        // fields from 1, so a file of zero bytes is refused at its first byte.
        if (!varint(tag) || tag >> 3 == 0) {
            why = "is not an ONNX model";
            break;
        }
        // The low three bits are the wire type, which tells how to find the field's end; types
        // other than these four are refused.
        switch (tag & 7) {
        case 0:
            if (!varint(length))
                why = "is not an ONNX model";
            // The varint was the field's whole value and `at` is already past it, so nothing is
            // left to skip.
            length = 0;
            break;
        case 1:
            length = 8;
            break;
        case 2:
            if (!varint(length))
                why = "is not an ONNX model";
            break;
        case 5:
            length = 4;
            break;
        default:
            why = "is not an ONNX model";
        }
        // Compared by subtraction because a length can be close to 2^64 and at + length could
        // wrap. A field that ends exactly at the end of the file passes.
        if (why.empty() && length > size - at)
            ended = true;
        // Replaces the message of a varint that failed because the file ran out. The addition
        // below then no longer matters, since a non-empty `why` ends the loop.
        if (ended)
            why = "is cut short (" + std::to_string(size) + " bytes); fetch it again";
        at += length;
        // Field 7 with wire type 2, a tag of 58, is the model's graph.
        graph = graph || tag == (7 << 3 | 2);
    }
    // An empty file gets here without entering the loop and is refused for having no graph.
    if (why.empty() && !graph)
        why = "is not an ONNX model (it has no graph)";
    close(fd);
    return why.empty() ? std::string() : "the voice's model " + modelPath + " " + why;
}

}  // namespace synth
