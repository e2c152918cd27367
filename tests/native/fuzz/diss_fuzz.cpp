// Fuzz target: the passes over the dissimilarity matrices (diss.h). Layout:
// n 0..12, k 0..3 (columns of Q), a flag byte (bit 0 weights, bit 1 every
// entry read from the input rather than mirrored), tol, scale, then the
// lower and upper matrices, the weights, the distances and Q.
// Checks, every matrix and output an exact heap block:
//   - scanMatrix: each count and each first entry (the smallest column-major
//     index) as the definitions give them;
//   - scanPair: the pairs of positive weight, the reversed ones and the
//     first, the largest upper value as counted here; the sum of squares
//     finite for finite input, and within rounding of the sum formed here;
//   - rowSums, midSquareTimes, pointStress, scanPair read only below the
//     diagonal, and pointStress no pair of weight 0: NaN everywhere else
//     changes no bit; pointStress's total is half the sum of its shares
//     within rounding.
#include <cfloat>
#include <cmath>
#include "checks.h"
#include "evaluator_inputs.h"
#include "engine/diss.h"

using namespace fuzz;

namespace {

struct DissInput {
    int n = 0, k = 0;
    bool weighted = false, full = false;
    double tol = 0.0, scale = 1.0;
    Vec lower{0}, upper{0}, weight{0}, lowerDist{0}, upperDist{0}, Q{0};

    static DissInput read(Reader& r)
    {
        DissInput in;
        in.n = r.count(0, 12);
        in.k = r.count(0, 3);
        const int flags = r.byte();
        in.weighted = flags & 1;
        in.full = flags & 2;
        in.tol = r.real();
        in.scale = r.real();
        in.lower = readMatrix(r, in.n, in.full);
        in.upper = readMatrix(r, in.n, in.full);
        in.weight = in.weighted ? readMatrix(r, in.n, in.full) : Vec(sq(in.n), 1.0);
        in.lowerDist = readMatrix(r, in.n, in.full);
        in.upperDist = readMatrix(r, in.n, in.full);
        in.Q = readVec(r, static_cast<long>(in.n) * in.k);
        return in;
    }
    const double* w() const { return weighted ? weight.data() : nullptr; }
};

// A copy of M with NaN on and above the diagonal (the entries not read),
// and, when w is given, at the pairs of weight `zeroOnly` 0.
Vec poisoned(const Vec& M, int n, const Vec* w = nullptr)
{
    Vec c = M;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            if (i <= j || (w && (*w)[i + j * n] == 0.0))
                c[i + j * n] = NAN;
    return c;
}

void checkScanMatrix(const Vec& x, int n, double tol)
{
    const engine::MatrixScan s = engine::scanMatrix(x.data(), n, tol);
    double nonFinite = 0, negative = 0, asym = 0, diag = 0;
    double firstNF = -1, firstNeg = -1, firstAsym = -1;
    for (long at = 0; at < sq(n); at++) {
        const int i = static_cast<int>(at % n), j = static_cast<int>(at / n);
        const double v = x[at];
        if (i == j) {
            diag += v != 0.0;
            continue;
        }
        if (!std::isfinite(v)) {
            nonFinite++;
            if (firstNF < 0)
                firstNF = at;
            continue;
        }
        if (v < 0) {
            negative++;
            if (firstNeg < 0)
                firstNeg = at;
        }
        const double t = x[j + static_cast<long>(i) * n];
        if (i < j && std::isfinite(t) &&
            std::fabs(v - t) > tol * std::fmax(std::fabs(v), std::fabs(t))) {
            asym++;
            if (firstAsym < 0)
                firstAsym = at;
        }
    }
    if (s.nonFinite != nonFinite || s.negative != negative || s.asymmetric != asym ||
        s.diagonal != diag || s.firstNonFinite != firstNF || s.firstNegative != firstNeg ||
        s.firstAsymmetric != firstAsym)
        fail("scanMatrix: counts %g %g %g %g, first %g %g %g; expected %g %g %g %g, %g %g %g",
             s.nonFinite, s.negative, s.asymmetric, s.diagonal, s.firstNonFinite,
             s.firstNegative, s.firstAsymmetric, nonFinite, negative, asym, diag, firstNF,
             firstNeg, firstAsym);
}

bool finiteBelow(const Vec& M, int n)
{
    for (int j = 0; j < n; j++)
        for (int i = j + 1; i < n; i++)
            if (!std::isfinite(M[i + j * n]) || std::fabs(M[i + j * n]) > 1e150)
                return false;
    return true;
}

void checkScanPair(const DissInput& in)
{
    const int n = in.n;
    const engine::PairScan s = engine::scanPair(in.lower.data(), in.upper.data(), in.w(), n);
    double pairs = 0, reversed = 0, first = -1, top = 0, sum = 0, mag = 0;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const long at = j + static_cast<long>(i) * n;
            if (in.weighted && !(in.weight[at] > 0.0))
                continue;
            pairs++;
            if (in.lower[at] > in.upper[at]) {
                reversed++;
                if (first < 0)
                    first = at;
            }
            if (in.upper[at] > top)
                top = in.upper[at];
        }
    if (s.pairs != pairs || s.reversed != reversed || s.firstReversed != first ||
        !sameBits(s.top, top))
        fail("scanPair: pairs %g, reversed %g, first %g, top %g; expected %g, %g, %g, %g",
             s.pairs, s.reversed, s.firstReversed, s.top, pairs, reversed, first, top);
    const Vec* w = in.weighted ? &in.weight : nullptr;
    const Vec wp = poisoned(in.weight, n);
    const engine::PairScan t = engine::scanPair(poisoned(in.lower, n).data(),
                                                poisoned(in.upper, n).data(),
                                                w ? wp.data() : nullptr, n);
    if (!sameBits(t.sumSquares, s.sumSquares) || !sameBits(t.top, s.top) || t.pairs != s.pairs)
        fail("scanPair read on or above the diagonal");
    if (!(top > 0.0) || !finiteBelow(in.lower, n) || !finiteBelow(in.upper, n) ||
        (w && !finiteBelow(in.weight, n)))
        return;
    // the sum cannot overflow when no value exceeds the largest upper in
    // magnitude
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const long at = j + static_cast<long>(i) * n;
            if ((!w || in.weight[at] > 0.0) && std::fmax(std::fabs(in.lower[at]), std::fabs(in.upper[at])) > top)
                return;
        }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const long at = j + static_cast<long>(i) * n;
            const double wt = w ? in.weight[at] : 1.0;
            if (!(wt > 0.0))
                continue;
            const double l = in.lower[at] / top, u = in.upper[at] / top;
            sum += wt * (l * l + u * u);
            mag += std::fabs(wt * (l * l + u * u));
        }
    if (!std::isfinite(s.sumSquares) ||
        !(std::fabs(s.sumSquares - sum) <= 4 * (pairs + 2) * DBL_EPSILON * mag))
        fail("scanPair: sum of squares %.17g, expected %.17g", s.sumSquares, sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const DissInput in = DissInput::read(r);
    const int n = in.n, k = in.k;

    checkScanMatrix(in.lower, n, in.tol);
    checkScanMatrix(in.upper, n, in.tol);
    checkScanPair(in);

    const Vec lowP = poisoned(in.lower, n), upP = poisoned(in.upper, n);
    // rowSums
    Vec mid(n), half(n), mid2(n), half2(n);
    engine::rowSums(in.lower.data(), in.upper.data(), n, in.scale, mid.data(), half.data());
    engine::rowSums(lowP.data(), upP.data(), n, in.scale, mid2.data(), half2.data());
    if (!mid.sameBitsAs(mid2) || !half.sameBitsAs(half2))
        fail("rowSums read on or above the diagonal");
    checkAll("midSq", mid, true);
    checkAll("halfRange", half, true);

    // midSquareTimes
    Vec Z(static_cast<long>(n) * k), Z2(static_cast<long>(n) * k);
    engine::midSquareTimes(in.lower.data(), in.upper.data(), n, in.scale, in.Q.data(), k,
                           Z.data());
    engine::midSquareTimes(lowP.data(), upP.data(), n, in.scale, in.Q.data(), k, Z2.data());
    if (!Z.sameBitsAs(Z2))
        fail("midSquareTimes read on or above the diagonal");
    checkAll("Z", Z, true);

    // pointStress: nothing above the diagonal, nothing of a pair of weight 0
    Vec out(n), out2(n);
    const double total = engine::pointStress(in.lower.data(), in.upper.data(), in.w(),
                                             in.lowerDist.data(), in.upperDist.data(), n,
                                             out.data());
    const Vec* w = in.weighted ? &in.weight : nullptr;
    const Vec wP = poisoned(in.weight, n);
    const double total2 = engine::pointStress(
        poisoned(in.lower, n, w).data(), poisoned(in.upper, n, w).data(),
        w ? wP.data() : nullptr, poisoned(in.lowerDist, n, w).data(),
        poisoned(in.upperDist, n, w).data(), n, out2.data());
    if (!sameBits(total, total2) || !out.sameBitsAs(out2))
        fail("pointStress read on or above the diagonal, or a pair of weight 0");
    checkAll("pointStress shares", out, true);
    if (std::isfinite(total)) {
        double shares = 0.0, mag = 0.0;
        for (int i = 0; i < n; i++) {
            shares += out[i];
            mag += std::fabs(out[i]);
        }
        if (!(std::fabs(total - shares / 2) <= 4 * (sq(n) + 2) * DBL_EPSILON * mag))
            fail("pointStress total %.17g, half the shares %.17g", total, shares / 2);
    }
    return 0;
}
