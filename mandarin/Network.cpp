/*
 * Loads a polyphone network from a binary file and runs it over a sentence to pick readings for
 * its polyphonic characters. parse checks sizes, orderings and indexes once, so the lookups and
 * matrix loops that follow index without checks. read turns the sentence into vocabulary rows,
 * runs the recurrent layer once in each direction, and scores a character's candidates from the
 * two hidden states at its position. After parse only the projection cache changes, and read fills
 * it under a lock.
 */
#include "mandarin/Network.h"

#include "mandarin/Syllable.h"
#include "platform/files/SmallFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mandarin {

namespace {

constexpr std::string_view kMagic = "FYPNET1\n";
// Larger than g2pM's by far, small enough that no product of them overflows.
constexpr std::uint32_t kMaxRows = 1u << 20, kMaxWidth = 1024, kMaxClasses = 1u << 16;

// Reads the file front to back; every read past its end fails, and so does every later one.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool u32(std::uint32_t& out) {
        unsigned char b[4];
        if (!take(b, 4))
            return false;
        // Built by shifts, so the value is the same whatever the host's byte order.
        out = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
              std::uint32_t(b[3]) << 24;
        return true;
    }
    bool u8(std::uint8_t& out) { return take(&out, 1); }
    bool text(std::size_t n, std::string& out) {
        if (!fits(n))
            return false;
        out.assign(bytes_.substr(at_, n));
        at_ += n;
        return true;
    }
    // `n` float32 values, little-endian; false where one is not finite.
    bool floats(std::size_t n, std::vector<float>& out) {
        out.resize(n);
        for (float& f : out) {
            std::uint32_t bits = 0;
            if (!u32(bits))
                return false;
            std::memcpy(&f, &bits, sizeof f);
            // Clearing ok_ here makes a bad weight stick like a short read, so parse can test once
            // after the last array.
            if (!std::isfinite(f))
                return ok_ = false;
        }
        return true;
    }
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && at_ == bytes_.size(); }

private:
    // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + n could for a huge
    // n. Once ok_ is false it stays false.
    bool fits(std::size_t n) { return ok_ = ok_ && n <= bytes_.size() - at_; }
    bool take(void* out, std::size_t n) {
        if (!fits(n))
            return false;
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The 13/6 rational minimax fit of tanh that Eigen's float tanh uses: within 3e-8 of it, and it
// vectorises where std::tanh does not; two of these per gate and character are most of the
// network's time.
inline float fastTanh(float x) {
    // The fit holds only within this range: further out the degree 13 numerator would outgrow the
    // degree 6 denominator, while tanh itself is already 1 to float precision at 9.
    x = std::clamp(x, -9.0f, 9.0f);
    const float x2 = x * x;
    const float p =
        x * (4.89352455891786e-03f +
             x2 * (6.37261928875436e-04f +
                   x2 * (1.48572235717979e-05f +
                         x2 * (5.12229709037114e-08f +
                               x2 * (-8.60467152213735e-11f +
                                     x2 * (2.00018790482477e-13f + x2 * -2.76076847742355e-16f))))));
    const float q = 4.89352518554385e-03f +
                    x2 * (2.26843463243900e-03f + x2 * (1.18534705686654e-04f + x2 * 1.19825839466702e-06f));
    return p / q;
}

// The identity sigmoid(x) = (1 + tanh(x / 2)) / 2, so the gates share the fast tanh; the result
// goes flat beyond x = 18 and x = -18.
inline float sigmoid(float x) { return 0.5f + 0.5f * fastTanh(0.5f * x); }

}  // namespace

std::unique_ptr<Network> Network::open(const std::string& path, std::string& error) {
    // Needed only during parse, which copies what it keeps.
    std::string contents;
    error = files::ReadSmallFile(path, kMaxBytes, contents);
    return error.empty() ? parse(contents, path, error) : nullptr;
}

std::unique_ptr<Network> Network::parse(std::string_view bytes, const std::string& name, std::string& error) {
    error = files::CheckSize(name, bytes.size(), kMaxBytes);
    if (!error.empty())
        return nullptr;
    const auto refuse = [&](const std::string& why) {
        error = name + ": " + why;
        return nullptr;
    };
    // A file shorter than the magic gives a shorter view, which compares unequal, so the substr
    // below never starts past the end.
    if (bytes.substr(0, kMagic.size()) != kMagic)
        return refuse("is no polyphone network (fayin-get-polyphones writes one)");
    Reader in(bytes.substr(kMagic.size()));
    std::unique_ptr<Network> net(new Network);
    std::uint32_t classes = 0, mapped = 0, polyphones = 0;
    // The order is the file's. A failed read leaves its field at 0 and the failure sticks, so one
    // check after the loop is enough.
    for (std::uint32_t* field : {&net->vocabulary_, &net->width_, &net->hidden_, &net->dense_, &classes,
                                 &mapped, &polyphones, &net->unk_, &net->bos_, &net->eos_})
        in.u32(*field);
    if (!in.ok())
        return refuse("is cut short in its header");
    if (net->vocabulary_ == 0 || net->vocabulary_ > kMaxRows || mapped > net->vocabulary_ ||
        net->width_ == 0 || net->width_ > kMaxWidth || net->hidden_ == 0 || net->hidden_ > kMaxWidth ||
        net->dense_ == 0 || net->dense_ > kMaxWidth || classes == 0 || classes > kMaxClasses ||
        polyphones > kMaxRows)
        return refuse("has sizes out of range in its header");
    if (std::max({net->unk_, net->bos_, net->eos_}) >= net->vocabulary_)
        return refuse("names a row past its vocabulary");
    net->rows_.resize(mapped);
    for (auto& [c, row] : net->rows_) {
        std::uint32_t code = 0;
        in.u32(code);
        in.u32(row);
        c = code;
        if (in.ok() && (row >= net->vocabulary_ || code > 0x10FFFF))
            return refuse("maps a character to a row out of range");
    }
    // Pairs sort by character and then row, so one character listed twice with ascending rows
    // would pass is_sorted; adjacent_find catches it. rowOf's binary search relies on this order.
    if (!std::is_sorted(net->rows_.begin(), net->rows_.end()) ||
        std::adjacent_find(net->rows_.begin(), net->rows_.end(), [](const auto& a, const auto& b) {
            return a.first == b.first;
        }) != net->rows_.end())
        return refuse("lists its characters out of order");
    net->classes_.resize(classes);
    for (std::string& reading : net->classes_) {
        std::uint8_t length = 0;
        in.u8(length);
        in.text(length, reading);
    }
    for (std::uint32_t k = 0; k < polyphones && in.ok(); ++k) {
        std::uint32_t code = 0, count = 0;
        in.u32(code);
        in.u32(count);
        if (!in.ok())
            break;
        // Strictly ascending code points are what find's binary search needs; k > 0 keeps back()
        // off an empty list.
        if (count < 2 || count > classes || (k > 0 && code <= net->polyphones_.back().c))
            return refuse("lists a polyphonic character out of order or with fewer than two readings");
        // `first` is taken before the character's own classes are appended: if the first character
        // has 2 candidates and the second 3, they get first 0 and first 2.
        net->polyphones_.push_back({char32_t(code), std::uint32_t(net->candidates_.size()), count});
        for (std::uint32_t j = 0; j < count; ++j) {
            std::uint32_t cls = 0;
            in.u32(cls);
            if (in.ok() && cls >= classes)
                return refuse("gives a character a class out of range");
            net->candidates_.push_back(cls);
        }
    }
    // Widened before multiplying: with vocabulary and hidden size at their limits, v * 4 * h is
    // 2^32, one more than a uint32 holds.
    const std::size_t v = net->vocabulary_, e = net->width_, h = net->hidden_, f = net->dense_;
    in.floats(v * e, net->embedding_);
    for (int dir = 0; dir < 2; ++dir) {
        in.floats(4 * h * e, net->inputWeights_[dir]);
        in.floats(4 * h * h, net->recurrentWeights_[dir]);
        in.floats(4 * h, net->bias_[dir]);
    }
    in.floats(f * 2 * h, net->denseWeights_);
    in.floats(f, net->denseBias_);
    in.floats(classes * f, net->outputWeights_);
    in.floats(classes, net->outputBias_);
    if (!in.ok())
        return refuse("is cut short, or holds a weight that is not a finite number");
    if (!in.atEnd())
        return refuse("has bytes after its weights");
    // A class the front end could not say is never chosen.
    for (std::string& reading : net->classes_) {
        // The text is emptied and the class kept, because candidates_ and the output weights are
        // indexed by class number; read gives an empty class no chance.
        if (!Syllable::whyNot(reading).empty())
            reading.clear();
    }
    // Sized in full here, so that the pointers projected returns are not moved by a later
    // reallocation.
    for (int dir = 0; dir < 2; ++dir) {
        net->projected_[dir].resize(v * 4 * h);
        net->isProjected_[dir].assign(v, 0);
    }
    error.clear();
    return net;
}

bool Network::chooses(char32_t c) const { return find(c) != nullptr; }

const Network::Polyphone* Network::find(char32_t c) const {
    const auto it = std::lower_bound(polyphones_.begin(), polyphones_.end(), c,
                                     [](const Polyphone& p, char32_t key) { return p.c < key; });
    return it != polyphones_.end() && it->c == c ? &*it : nullptr;
}

std::uint32_t Network::rowOf(char32_t c) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), c,
                                     [](const auto& entry, char32_t key) { return entry.first < key; });
    // A character without a row of its own shares the unk_ row, so a sentence may hold any text.
    return it != rows_.end() && it->first == c ? it->second : unk_;
}

const float* Network::projected(std::uint32_t row, int dir) const {
    // The caller must hold projectedLock_, since a first visit writes the cache. Each row owns 4 *
    // hidden_ floats: with hidden_ = 2, row 3 starts at float 24. The bias is already in the sum,
    // so run must not add it again.
    const std::size_t gates = 4 * std::size_t(hidden_);
    float* out = projected_[dir].data() + row * gates;
    if (!isProjected_[dir][row]) {
        const float* x = embedding_.data() + row * std::size_t(width_);
        const float* w = inputWeights_[dir].data();
        for (std::size_t g = 0; g < gates; ++g) {
            float sum = bias_[dir][g];
            for (std::size_t k = 0; k < width_; ++k)
                sum += w[g * width_ + k] * x[k];
            out[g] = sum;
        }
        isProjected_[dir][row] = 1;
    }
    return out;
}

// One direction over `rows` (direction 1 from the end): each step's hidden state into
// hidden[step * H, (step + 1) * H), in the rows' order.
void Network::run(const std::vector<std::uint32_t>& rows, int dir, std::vector<float>& hidden) const {
    const std::size_t h = hidden_, n = rows.size();
    std::vector<float> state(h, 0.0f), cell(h, 0.0f), gates(4 * h);
    const float* w = recurrentWeights_[dir].data();
    for (std::size_t step = 0; step < n; ++step) {
        // With 4 rows direction 1 visits 3, 2, 1, 0. Output is stored at t, not at step, so both
        // directions line up on the same character.
        const std::size_t t = dir == 0 ? step : n - 1 - step;
        const float* in = projected(rows[t], dir);
        // All gates are computed from the previous step's state before the next loop overwrites
        // it; merging the two loops would mix old and new values.
        for (std::size_t g = 0; g < 4 * h; ++g) {
            float sum = in[g];
            for (std::size_t k = 0; k < h; ++k)
                sum += w[g * h + k] * state[k];
            gates[g] = sum;
        }
        // The gates lie in four blocks of h: with h = 2, unit 1 takes its i, f, g and o from gates
        // 1, 3, 5 and 7. The cell is updated first because the new state is read from it.
        for (std::size_t k = 0; k < h; ++k) {
            const float i = sigmoid(gates[k]), f = sigmoid(gates[h + k]);
            const float g = fastTanh(gates[2 * h + k]), o = sigmoid(gates[3 * h + k]);
            cell[k] = f * cell[k] + i * g;
            state[k] = o * fastTanh(cell[k]);
        }
        std::copy(state.begin(), state.end(), hidden.begin() + t * h);
    }
}

std::vector<Network::Choice> Network::read(std::u32string_view sentence) const {
    std::vector<Choice> out(sentence.size());
    // Without a polyphonic character the costly passes and the lock are skipped, and the entries
    // stay empty.
    if (std::none_of(sentence.begin(), sentence.end(), [&](char32_t c) { return chooses(c); }))
        return out;
    // As it was trained: the sentence between a start and an end mark.
    std::vector<std::uint32_t> rows{bos_};
    for (char32_t c : sentence)
        rows.push_back(rowOf(c));
    rows.push_back(eos_);
    const std::size_t h = hidden_, f = dense_;
    std::vector<float> forward(rows.size() * h), backward(rows.size() * h);
    {
        // Only run touches the mutable cache, so the lock ends with the two passes and the scoring
        // below runs in parallel across threads.
        const std::lock_guard<std::mutex> lock(projectedLock_);
        run(rows, 0, forward);
        run(rows, 1, backward);
    }
    std::vector<float> dense(f);
    for (std::size_t i = 0; i < sentence.size(); ++i) {
        const Polyphone* p = find(sentence[i]);
        if (!p)
            continue;
        // The start mark takes row 0, so sentence[i] has its hidden state at i + 1.
        const float* fw = forward.data() + (i + 1) * h;
        const float* bw = backward.data() + (i + 1) * h;
        for (std::size_t j = 0; j < f; ++j) {
            // A row of 2 * h weights: the first half for the forward state, the second for the
            // backward one.
            const float* w = denseWeights_.data() + j * 2 * h;
            float sum = denseBias_[j];
            for (std::size_t k = 0; k < h; ++k)
                sum += w[k] * fw[k] + w[h + k] * bw[k];
            dense[j] = std::max(sum, 0.0f);
        }
        // Only the character's own readings compete, so the probability is among them.
        float best = -INFINITY, total = 0;
        std::vector<float> logits;
        for (std::uint32_t k = 0; k < p->count; ++k) {
            const std::uint32_t cls = candidates_[p->first + k];
            float sum = outputBias_[cls];
            for (std::size_t j = 0; j < f; ++j)
                sum += outputWeights_[cls * f + j] * dense[j];
            logits.push_back(classes_[cls].empty() ? -INFINITY : sum);
            // Strictly greater, so a tie keeps the earlier candidate and an empty class at
            // -INFINITY never wins.
            if (logits.back() > best) {
                best = logits.back();
                // A view into classes_, so a Choice must not outlive its Network.
                out[i].reading = classes_[cls];
            }
        }
        // When every candidate is empty, best is still -INFINITY and l - best below would be NaN.
        if (out[i].reading.empty())
            continue;
        // A softmax shifted by the best score: no exponent is above 0, so exp cannot overflow, and
        // the winner adds exactly 1. Scores 2 and 1 give a total of 1 + 0.368 and a probability of
        // 0.731; an empty class adds 0.
        for (float l : logits)
            total += std::exp(l - best);
        out[i].probability = 1.0f / total;
    }
    return out;
}

}  // namespace mandarin
