/*
 * Supplies voice models for tests: finds a cached one, derives a copy without noise, or encodes a
 * tiny ONNX model by hand together with a configuration. The encoders return byte strings that
 * nest from the inside out, because a message has to be complete before its length can be written
 * in front of it. oddModelBytes joins such pieces into a graph and wraps it as a model, and
 * writeFile puts bytes on disk.
 */
#include "tests/support/PiperFixture.h"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// The protocol buffer wire format, as much of it as an ONNX model needs.
std::string varint(std::uint64_t value) {
    // Seven bits to a byte, lowest first, with the high bit set while more follow: 300 gives AC
    // 02. The loop body runs at least once, so 0 still gives one byte.
    std::string out;
    do {
        out += char((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
        value >>= 7;
    } while (value);
    return out;
}
std::string field(int number, const std::string& bytes) {
    // Wire type 2, bytes preceded by their length: field(1, "to") is 0A 02 and the two letters.
    // Nested messages are written the same way.
    return varint(std::uint64_t(number) << 3 | 2) + varint(bytes.size()) + bytes;
}
std::string number(int field, std::int64_t value) {
    // Wire type 0, a bare varint: number(1, 8) is 08 08.
    return varint(std::uint64_t(field) << 3) + varint(std::uint64_t(value));
}

// ValueInfoProto of a tensor; a dimension of 0 is named, i.e. of any size.
std::string tensor(const std::string& name, int elementType, std::initializer_list<std::int64_t> dims) {
    // Each dimension of 0 gets a name of its own within the tensor: {1, 0} becomes 1 and d0, {0,
    // 0} becomes d0 and d1, so the two sizes need not be equal.
    std::string shape;
    int unnamed = 0;
    for (const std::int64_t d : dims)
        shape += field(1, d ? number(1, d) : field(2, "d" + std::to_string(unnamed++)));
    const std::string type = field(1, number(1, elementType) + field(2, shape));
    return field(1, name) + field(2, type);
}

// A NodeProto, as a field of the graph.
std::string node(std::initializer_list<std::string> inputs, const std::string& output, const std::string& op,
                 const std::string& attributes = {}) {
    // Inputs keep their order, which is how an operator tells them apart. The attributes must come
    // already encoded as fields of the node.
    std::string out;
    for (const std::string& in : inputs)
        out += field(1, in);
    return field(1, out + field(2, output) + field(4, op) + attributes);
}

constexpr int kFloat = 1, kInt64 = 7;

}  // namespace

std::string cachedVoice(const std::string& name) {
    const char* dir = std::getenv("FAYIN_TEST_VOICES");
    if (!dir || !*dir)
        return {};
    const std::filesystem::path model = std::filesystem::path(dir) / name / (name + ".onnx");
    // With an error code, exists reports a path it cannot examine as absent instead of throwing;
    // model and configuration must both be there.
    std::error_code error;
    return std::filesystem::exists(model, error) && std::filesystem::exists(model.string() + ".json", error)
               ? model.string()
               : std::string();
}

std::string quietCopy(const std::string& model, const std::filesystem::path& dir) {
    std::ifstream in(model + ".json");
    nlohmann::json config = nlohmann::json::parse(in);
    config["inference"]["noise_scale"] = 0.0;
    config["inference"]["noise_w"] = 0.0;
    // The model is linked, not copied, and the changed configuration lies beside the link. A
    // relative model path would be resolved from dir, so it should be absolute; a second call for
    // the same dir throws because the link exists.
    const std::filesystem::path link = dir / "quiet.onnx";
    std::filesystem::create_symlink(model, link);
    writeFile(link.string() + ".json", config.dump());
    return link.string();
}

std::string oddModelBytes(OddModel kind) {
    // Cast to float, then the odd step; the other inputs are taken but not used.
    const std::string toFloat = field(5, field(1, "to") + number(3, kFloat) + number(20, 2));
    std::string graph = node({"input"}, "floats", "Cast", toFloat);
    std::string initializers;
    if (kind == OddModel::kWrongShape) {
        // Without a permutation, Transpose reverses the dimensions, so input of shape [1, n] comes
        // out as [n, 1].
        graph += node({"floats"}, "output", "Transpose");
    } else {
        // TensorProto of the shape [2, 3]: fields dims (1), data_type (2), int64_data (7, packed), name (8).
        const std::string shape =
            number(1, 2) + field(7, varint(2) + varint(3)) + number(2, kInt64) + field(8, "shape");
        initializers = field(5, shape);
        // Reshape to [2, 3] needs exactly six elements: six ids come out as two rows of three, and
        // another number of ids makes the run fail.
        graph += node({"floats", "shape"}, "output", "Reshape");
    }
    graph += field(2, "odd") + initializers;
    graph += field(11, tensor("input", kInt64, {1, 0})) + field(11, tensor("input_lengths", kInt64, {1})) +
             field(11, tensor("scales", kFloat, {3}));
    graph += field(12, tensor("output", kFloat, {0, 0}));
    // ir_version 8, opset 13.
    return number(1, 8) + field(7, graph) + field(8, field(1, "") + number(2, 13));
}

std::string minimalConfig(std::uint32_t rate) {
    nlohmann::json config;
    config["audio"]["sample_rate"] = rate;
    config["espeak"]["voice"] = "en-us";
    config["inference"] = {{"noise_scale", 0.667}, {"length_scale", 1}, {"noise_w", 0.8}};
    config["num_speakers"] = 1;
    nlohmann::json& map = config["phoneme_id_map"];
    // All the phonemes share the id 1, so text in these characters can be mapped but its letters
    // are not told apart.
    for (const char* phoneme : {"_", "^", "$", " ", ",", "."})
        map[phoneme] = {1};
    for (char c = 'a'; c <= 'z'; ++c)
        map[std::string(1, c)] = {1};
    return config.dump();
}

std::string writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

}  // namespace testsupport
