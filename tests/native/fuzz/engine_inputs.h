// Inputs of the evaluation engine. Layout:
//   n selector: 255 for a large problem (n = 257 + the next byte % 128,
//     2 to 4 blocks), otherwise n = 1 + selector % 12;
//   p = 1..4; a flag byte (bit 0 spheres, bit 1 sizes as roots, bit 2
//   weights, bit 3 a scale of the dissimilarities, bit 4 every entry off the
//   diagonal read, otherwise the entries above it mirrored below);
//   a thread count 1..16; the scale when bit 3 is set;
//   small problems: the centres, sizes, lower and upper dissimilarities and
//   the weights, as the other evaluators read them;
//   large problems: a 4-byte seed and a byte choosing the value classes
//   (even: the grid only; odd: also the specials), from which the same
//   reader draws every value.
#ifndef TAVREX_FUZZ_ENGINE_INPUTS_H
#define TAVREX_FUZZ_ENGINE_INPUTS_H

#include <cstdint>
#include <string>
#include "evaluator_inputs.h"
#include "engine/pass.h"

namespace fuzz {

struct EngineInput {
    int n = 1, p = 1;
    bool sphere = false, roots = false, weighted = false, scaled = false,
         full = false;
    int threads = 1;
    double scale = 1.0;
    // Large problems: the values are drawn, not stored.
    bool large = false;
    std::uint32_t seed = 0;
    bool specials = false;
    Vec X{0}, size{0}, lower{0}, upper{0}, weight{0};

    engine::Model model() const { return sphere ? engine::kSphere : engine::kBox; }
    // Number of sizes: n radii or n x p half-widths.
    long sizes() const { return sphere ? n : static_cast<long>(n) * p; }

    static EngineInput read(Reader& r)
    {
        EngineInput in;
        const int sel = r.byte();
        in.large = sel == 255;
        in.n = in.large ? 257 + r.byte() % 128 : 1 + sel % 12;
        in.p = r.count(1, 4);
        const int flags = r.byte();
        in.sphere = flags & 1;
        in.roots = flags & 2;
        in.weighted = flags & 4;
        in.scaled = flags & 8;
        in.full = flags & 16;
        in.threads = r.count(1, 16);
        if (in.scaled)
            in.scale = r.real();
        if (in.large) {
            for (int k = 0; k < 4; k++)
                in.seed |= static_cast<std::uint32_t>(r.byte()) << (8 * k);
            in.specials = r.byte() & 1;
            const std::string bytes = drawn(in);
            Reader g(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            in.readValues(g);
        } else {
            in.readValues(r);
        }
        return in;
    }

    void write(Writer& w) const
    {
        w.byte(large ? 255 : n - 1);
        if (large)
            w.byte(n - 257);
        w.count(p, 1);
        w.byte((sphere ? 1 : 0) | (roots ? 2 : 0) | (weighted ? 4 : 0) |
               (scaled ? 8 : 0) | (full ? 16 : 0));
        w.count(threads, 1);
        if (scaled)
            w.real(scale);
        if (large) {
            for (int k = 0; k < 4; k++)
                w.byte(static_cast<int>(seed >> (8 * k)));
            w.byte(specials ? 1 : 0);
            return;
        }
        writeVec(w, X);
        writeVec(w, size);
        writeMatrix(w, lower, n, full);
        writeMatrix(w, upper, n, full);
        if (weighted)
            writeMatrix(w, weight, n, full);
    }

private:
    void readValues(Reader& r)
    {
        X = readVec(r, static_cast<long>(n) * p);
        size = readVec(r, sizes());
        lower = readMatrix(r, n, full);
        upper = readMatrix(r, n, full);
        weight = weighted ? readMatrix(r, n, full) : Vec(sq(n), 1.0);
    }

    // Selector bytes of every value of a large problem: grid values
    // (32..223), and with `specials` one value in eight a special (0..31).
    static std::string drawn(const EngineInput& in)
    {
        const std::size_t values = static_cast<std::size_t>(in.n) * in.p * 2 +
                                   3 * static_cast<std::size_t>(in.n) * in.n;
        std::string bytes(values, '\0');
        std::uint32_t state = in.seed * 2654435761u + 1u;
        for (char& b : bytes) {
            state = state * 1664525u + 1013904223u;
            const unsigned u = state >> 8;
            b = static_cast<char>(in.specials && (u & 7) == 0 ? (u >> 3) % 32
                                                              : 32 + (u >> 3) % 192);
        }
        return bytes;
    }
};

} // namespace fuzz

#endif
