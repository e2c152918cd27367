// Fuzz target: the evaluation engine (evaluate and distances). Checks:
//   - 1, 3 and the input's number of threads give the same stress and
//     gradient, bit for bit; the stress alone is the same as with the
//     gradient; the number of threads that ran is min(threads, blocks);
//   - only the part below the diagonal of the dissimilarities and weights is
//     read, and a pair of weight 0 not at all (NaN there changes no bit);
//     weights all 1 are no weights, bit for bit;
//   - every scratch double and int is within the lengths the engine asks
//     for (exact heap blocks), and nothing is allocated through calloc;
//   - box distances are bidist's, bit for bit (NaNs alike); sphere
//     distances are written in both triangles, symmetric, the diagonal left
//     alone;
//   - for finite, moderate input (every value 0 or of magnitude between
//     1e-20 and 1e20, far from overflow and underflow): the stress and
//     gradient are finite; the stress is the weighted sum of the pair terms
//     of the reference distances (boxobj for boxes without weights), and
//     with sizes as roots and no weights the gradient is boxgrad's
//     (sphgrad's), within the rounding of the sums.
#include <cfloat>
#include <memory>
#include "engine_inputs.h"
#include "host_stub.h"
#include "host/exports.h"
#include "sphere/sphere_distance.h"
#include "engine/evaluate.h"

using namespace fuzz;

namespace {

struct Result {
    double stress;
    Vec grad;
    int ran;
};

engine::PairData pairData(const EngineInput& in, const Vec& lower, const Vec& upper,
                          const Vec* weight)
{
    return engine::PairData{in.n, in.p, in.model(), in.X.data(), in.size.data(),
                            lower.data(), upper.data(),
                            weight ? weight->data() : nullptr, in.scale};
}

Result evaluate(const engine::PairData& d, bool roots, int threads, bool gradient)
{
    Vec scratch(static_cast<long>(engine::scratchLength(d.n, d.p, d.model, roots, gradient)));
    std::unique_ptr<int[]> first(new int[engine::blockCount(d.n) + 1]);
    Result r{sentinel(),
             Vec(gradient ? static_cast<long>(engine::gradientLength(d.n, d.p, d.model)) : 0),
             0};
    r.ran = engine::evaluate(d, roots, threads, &r.stress, gradient ? r.grad.data() : nullptr,
                             scratch.data(), first.get());
    if (isSentinel(r.stress))
        fail("no stress written");
    checkAll("grad", r.grad, true);
    return r;
}

void same(const Result& a, const Result& b, const char* what)
{
    if (!sameBits(a.stress, b.stress))
        fail("%s: stress %a vs %a", what, a.stress, b.stress);
    if (!a.grad.sameBitsAs(b.grad))
        fail("%s: gradients differ", what);
}

bool moderate(double v)
{
    const double a = std::fabs(v);
    return a == 0.0 || (a >= 1e-20 && a <= 1e20);
}

bool moderate(const Vec& v)
{
    for (std::size_t e = 0; e < v.size(); e++)
        if (!moderate(v[e]))
            return false;
    return true;
}

// The entries below the diagonal of an n x n matrix, the ones read.
bool moderateBelow(const Vec& M, int n)
{
    for (int j = 0; j < n; j++)
        for (int i = j + 1; i < n; i++)
            if (!moderate(M[i + j * n]))
                return false;
    return true;
}

// A copy of M with the part above the diagonal mirrored from below (what
// the engine reads), for the routines that read above it.
Vec mirrored(const Vec& M, int n)
{
    Vec c = M;
    for (int j = 0; j < n; j++)
        for (int i = j + 1; i < n; i++)
            c[j + i * n] = M[i + j * n];
    return c;
}

// The engine's result against the reference distances of every pair: the
// stress within the rounding of a sum of terms, and with sizes as roots and
// no weights the gradient of boxgrad or sphgrad within the rounding of each
// entry's sum of pair terms (each at most 2 |w| (|eL| + |eU|) in size, times
// 2 |root| for a size entry).
void checkReference(const EngineInput& in, const Vec& lower, const Vec& upper,
                    const Vec& weight, const Result& got)
{
    const int n = in.n, p = in.p;
    const bool box = !in.sphere;
    const long nS = static_cast<long>(engine::sizeCount(n, p, in.model()));
    Vec sz(nS);  // the sizes themselves
    for (long e = 0; e < nS; e++)
        sz[e] = in.roots ? in.size[e] * in.size[e] : in.size[e];
    Vec lD = mirrored(lower, n), uD = mirrored(upper, n), w = mirrored(weight, n);
    for (std::size_t e = 0; e < lD.size(); e++) {
        lD[e] *= in.scale;
        uD[e] *= in.scale;
    }

    // Reference distances: bidist for boxes; for spheres the engine's own
    // formula from the reference centre distances (lower = c - (r_i + r_j)
    // clamped at 0), so that touching spheres count alike on both sides.
    Vec L(sq(n), 0.0), U(sq(n), 0.0), C(sq(n), 0.0);
    auto pn = arg(n), pp = arg(p);
    if (box) {
        bidist(in.X.data(), sz.data(), L.data(), U.data(), pn.get(), pp.get());
    } else {
        centreDistances(in.X.data(), n, p, C.data());
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                if (i != j) {
                    const double c = C[i + j * n], rs = sz[i] + sz[j];
                    L[i + j * n] = c - rs > 0.0 ? c - rs : 0.0;
                    U[i + j * n] = c + rs;
                }
    }

    const double eps = DBL_EPSILON;
    const long pairs = static_cast<long>(n) * (n - 1) / 2;
    double sum = 0.0, mag = 0.0;
    Vec pairMag(sq(n), 0.0);  // 2 |w| (|eL| + |eU|)
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const int e = i + j * n;
            const double eL = lD[e] - L[e], eU = uD[e] - U[e];
            const double term = in.weighted ? w[e] * (eL * eL + eU * eU) : eL * eL + eU * eU;
            sum += term;
            mag += std::fabs(term);
            pairMag[e] = pairMag[j + i * n] =
                2 * std::fabs(in.weighted ? w[e] : 1.0) * (std::fabs(eL) + std::fabs(eU));
        }
    const double bound = 8 * (pairs + 2) * eps * mag;
    if (!(std::fabs(got.stress - sum) <= bound))
        fail("stress %.17g, sum of the reference terms %.17g (bound %g)", got.stress, sum, bound);
    if (box && !in.weighted && in.scale == 1.0) {
        double value = sentinel();
        boxobj(&value, in.X.data(), sz.data(), lD.data(), uD.data(), pn.get(), pp.get());
        if (!(std::fabs(got.stress - value) <= bound))
            fail("stress %.17g, boxobj %.17g (bound %g)", got.stress, value, bound);
    }

    if (!in.roots || in.weighted || got.grad.size() == 0)
        return;
    Vec want(static_cast<long>(got.grad.size()));
    if (box)
        boxgrad(want.data(), in.X.data(), in.size.data(), lD.data(), uD.data(), pn.get(),
                pp.get());
    else
        sphgrad(want.data(), in.X.data(), in.size.data(), C.data(), L.data(), U.data(),
                lD.data(), uD.data(), pn.get(), pp.get());
    for (std::size_t e = 0; e < want.size(); e++) {
        const bool centre = e < static_cast<std::size_t>(n) * p;
        const int i = static_cast<int>(centre ? e % n : (e - static_cast<std::size_t>(n) * p) % n);
        double m = 0.0;
        for (int j = 0; j < n; j++)
            if (j != i)
                m += pairMag[i + j * n];
        if (!centre)
            m *= 2 * std::fabs(in.size[e - static_cast<std::size_t>(n) * p]);
        const double b = 16 * (n + 4) * eps * m;
        if (!(std::fabs(got.grad[e] - want[e]) <= b))
            fail("grad[%zu] %.17g, %s %.17g (bound %g)", e, got.grad[e],
                 box ? "boxgrad" : "sphgrad", want[e], b);
    }
}

void checkDistances(const EngineInput& in)
{
    const int n = in.n, p = in.p;
    const engine::PairData d = pairData(in, in.lower, in.upper, nullptr);
    std::unique_ptr<int[]> first(new int[engine::blockCount(n) + 1]);
    Vec L(sq(n)), U(sq(n));
    engine::distances(d, in.threads, L.data(), U.data(), first.get());
    fuzz::checkDistances("lowerDist", L, n, n > 1);
    fuzz::checkDistances("upperDist", U, n, n > 1);
    if (in.sphere)
        return;
    Vec wantL(sq(n)), wantU(sq(n));
    auto pn = arg(n), pp = arg(p);
    bidist(in.X.data(), in.size.data(), wantL.data(), wantU.data(), pn.get(), pp.get());
    // NaNs count as equal: which operand's NaN an operation passes on
    // depends on how the compiler ordered it.
    for (std::size_t e = 0; e < L.size(); e++)
        if (!sameValue(L[e], wantL[e]) || !sameValue(U[e], wantU[e]))
            fail("box distances differ from bidist at (%zu, %zu): lower %a, %a; upper %a, %a",
                 e % n, e / n, L[e], wantL[e], U[e], wantU[e]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const EngineInput in = EngineInput::read(r);
    const int n = in.n;
    const Vec* weight = in.weighted ? &in.weight : nullptr;
    const engine::PairData d = pairData(in, in.lower, in.upper, weight);
    const int blocks = engine::blockCount(n);

    stub::reset();
    const Result one = evaluate(d, in.roots, 1, true);
    const Result three = evaluate(d, in.roots, 3, true);
    const Result many = evaluate(d, in.roots, in.threads, true);
    same(three, one, "3 threads vs 1");
    same(many, one, "input's threads vs 1");
    if (one.ran != 1 || three.ran != std::min(3, blocks) ||
        many.ran != std::min(in.threads, blocks))
        fail("threads that ran: %d, %d, %d for 1, 3, %d (%d blocks)", one.ran, three.ran,
             many.ran, in.threads, blocks);
    const Result alone = evaluate(d, in.roots, 3, false);
    if (!sameBits(alone.stress, one.stress))
        fail("stress alone %a, with the gradient %a", alone.stress, one.stress);

    // What the engine must not read: the diagonal and the part above it,
    // and the dissimilarities of pairs of weight 0.
    Vec lower = in.lower, upper = in.upper, w = in.weight;
    for (int j = 0; j < n; j++)
        for (int i = 0; i <= j; i++) {
            lower[i + j * n] = NAN;
            upper[i + j * n] = i == j ? -1e300 : INFINITY;
            w[i + j * n] = NAN;
        }
    for (int j = 0; j < n; j++)
        for (int i = j + 1; i < n; i++)
            if (in.weighted && in.weight[i + j * n] == 0.0) {
                lower[i + j * n] = NAN;
                upper[i + j * n] = -INFINITY;
            }
    same(evaluate(pairData(in, lower, upper, in.weighted ? &w : nullptr), in.roots, 3, true),
         one, "unread entries changed");
    if (!in.weighted)
        same(evaluate(pairData(in, in.lower, in.upper, &in.weight), in.roots, 3, true), one,
             "weights all 1");
    checkDistances(in);
    checkNoAllocation("the engine");

    const bool finiteInput = moderate(in.X) && moderate(in.size) && moderate(in.scale) &&
                             moderateBelow(in.lower, n) && moderateBelow(in.upper, n) &&
                             moderateBelow(in.weight, n);
    if (finiteInput) {
        if (!std::isfinite(one.stress))
            fail("stress %g for finite input", one.stress);
        for (std::size_t e = 0; e < one.grad.size(); e++)
            if (!std::isfinite(one.grad[e]))
                fail("grad[%zu] = %g for finite input", e, one.grad[e]);
        checkReference(in, in.lower, in.upper, in.weight, one);
    }
    stub::reset();
    return 0;
}
