// How a fuzz target reads its arguments from the fuzzer's bytes, and the
// matching writer used to make the seed corpus. Every value takes one
// selector byte, so a short input already reaches every size and mode:
//   count(lo, hi)  lo + b % (hi - lo + 1)
//   pick(table)    table[b % size]
//   real()         b < 32: a value from kSpecial (signed zeros, NaN, infinities,
//                  subnormals, extremes, the guards and cutoffs of the code);
//                  b < 224: (b - 32) / 16 - 2, a grid over [-2, 10);
//                  otherwise: the next 8 bytes as a raw double.
// Missing bytes read as 0. Raw NaNs that carry the sentinel's payload are
// replaced by a plain NaN, so "holds the sentinel" always means "not written".
#ifndef TAVREX_FUZZ_INPUT_H
#define TAVREX_FUZZ_INPUT_H

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fuzz {

constexpr std::uint64_t kSentinelBits = 0x7ffdeadbeef5e771ULL;

inline std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

inline double sentinel() { return fromBits(kSentinelBits); }
inline bool isSentinel(double v) { return bitsOf(v) == kSentinelBits; }

// NaNs with the sentinel's payload (any sign, quiet or not) would survive
// arithmetic as the sentinel; they are read as a plain NaN instead.
inline double clean(double v)
{
    const std::uint64_t sign = 1ULL << 63, quiet = 1ULL << 51;
    if (std::isnan(v) && ((bitsOf(v) | quiet) & ~sign) == (kSentinelBits & ~sign))
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

constexpr double kSpecial[32] = {
    0.0, -0.0, NAN, -NAN, INFINITY, -INFINITY,
    DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX, -DBL_MAX,
    1e-300, 1e300, 1e154, 1e-160,
    1e-8, 1e-5, 1e-6, 0.001,          // cutoffs and guards of the library
    1.0, -1.0, 2.0, 0.5, 3.0, 1e-10, 4.0, 1.5,
    DBL_EPSILON, 1.0 + DBL_EPSILON, 1e16, -1e-6,
};

constexpr int kSwitch[8] = {0, 1, 2, -1, INT_MIN, INT_MAX, 1, 0};
constexpr int kSvdCode[8] = {1, 2, -4, 7, 100, INT_MAX, INT_MIN, -1};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}

    std::uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    int count(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
    int pick(const int* table, int size) { return table[byte() % size]; }

    // Signed byte; -128 and 127 stand for INT_MIN and INT_MAX.
    int printEvery()
    {
        const int v = static_cast<std::int8_t>(byte());
        return v == -128 ? INT_MIN : v == 127 ? INT_MAX : v;
    }

    double real()
    {
        const int b = byte();
        if (b < 32)
            return kSpecial[b];
        if (b < 224)
            return (b - 32) / 16.0 - 2.0;
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; k++)
            bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
        return clean(fromBits(bits));
    }

private:
    const std::uint8_t* d_;
    std::size_t n_, pos_ = 0;
};

// The writer of the same format, for seeds.
class Writer {
public:
    Writer& byte(int b) { out_.push_back(static_cast<char>(b & 0xff)); return *this; }
    Writer& count(int v, int lo) { return byte(v - lo); }
    Writer& pick(const int* table, int size, int v)
    {
        for (int k = 0; k < size; k++)
            if (table[k] == v)
                return byte(k);
        return byte(0);
    }
    Writer& printEvery(int v)
    {
        return byte(v == INT_MIN ? 0x80 : v == INT_MAX ? 0x7f : v);
    }
    // Grid values and specials by their selector; anything else raw.
    Writer& real(double v)
    {
        for (int k = 0; k < 32; k++)
            if (bitsOf(kSpecial[k]) == bitsOf(v))
                return byte(k);
        const double g = (v + 2.0) * 16.0;
        if (g >= 0 && g < 192 && g == std::floor(g))
            return byte(32 + static_cast<int>(g));
        byte(224);
        const std::uint64_t bits = bitsOf(v);
        for (int k = 0; k < 8; k++)
            byte(static_cast<int>(bits >> (8 * k)));
        return *this;
    }
    const std::string& bytes() const { return out_; }

private:
    std::string out_;
};

// n is read as 0..12, or -1 (selector 13): the routines treat n < 1 alike.
inline int readN(Reader& r)
{
    const int v = r.count(0, 13);
    return v == 13 ? -1 : v;
}
inline void writeN(Writer& w, int n) { w.byte(n < 0 ? 13 : n); }

} // namespace fuzz

#endif
