// The stress of several sources and its gradient by the chain rule through
// each source's view; see sources_pass.h.
#include "engine/sources_pass.h"

#include <cstring>

#include "engine/evaluate.h"

namespace engine {

namespace {

// Evaluates one shared configuration against K sources by running the one-source pass once per
// source and adding up the stresses. sourcesStress squares any roots in a copy of the parameters,
// has sourceView stretch that copy for the source at hand, passes the view to evaluate, and folds
// the resulting gradient back onto the shared centres, sizes and weights. The length functions
// size the caller's buffers, so they must change together with the way sourcesStress divides
// scratch.
std::size_t centreCount(const SourcesData& s)
{
    return static_cast<std::size_t>(s.n) * s.p;
}

// Weight of source k on dimension d (1 without weights).
inline double weightOf(const SourcesData& s, const double* W, int k, int d)
{
    if (s.q == 0)
        return 1.0;
    // Column-major with K rows: for K = 3 and q = p, source 1 on dimension 2 reads W[1 + 2 * 3] =
    // W[7]. With q = 1 every dimension reads column 0.
    return W[k + static_cast<std::size_t>(s.q == 1 ? 0 : d) * s.K];
}

}  // namespace

std::size_t sourcesParCount(const SourcesData& s)
{
    return gradientLength(s.n, s.p, s.model) +
           static_cast<std::size_t>(s.K) * s.q;
}

std::size_t sourcesScratchLength(const SourcesData& s)
{
    std::size_t glen = gradientLength(s.n, s.p, s.model);
    std::size_t npar = sourcesParCount(s);
    // squared sizes and weights (roots), one view, its gradient, and the
    // one-source pass's own scratch
    return npar + 2 * glen + scratchLength(s.n, s.p, s.model, false, true);
}

std::size_t sourcesIntLength(const SourcesData& s)
{
    // Enough for one pass; the sources run one after another and reuse the array.
    return blockCount(s.n) + 1;
}

void sourceView(const SourcesData& s, const double* x, int k, double* Xk,
                double* Sk)
{
    const std::size_t n = s.n, nc = centreCount(s);
    const std::size_t nsize = sizeCount(s.n, s.p, s.model);
    const double* S = x + nc;
    const double* W = S + nsize;
    for (int d = 0; d < s.p; d++) {
        double w = weightOf(s, W, k, d);
        for (std::size_t i = 0; i < n; i++)
            Xk[i + d * n] = w * x[i + d * n];
    }
    if (s.model == kBox) {
        for (int d = 0; d < s.p; d++) {
            double w = weightOf(s, W, k, d);
            for (std::size_t i = 0; i < n; i++)
                Sk[i + d * n] = w * S[i + d * n];
        }
    } else {
        // A radius has no axis of its own, so column 0 scales it; this matches the centres only
        // while q is 0 or 1, which sourcesData enforces for spheres.
        double w = weightOf(s, W, k, 0);
        for (std::size_t i = 0; i < n; i++)
            Sk[i] = w * S[i];
    }
}

double sourcesStress(const SourcesData& s, const double* x, bool roots,
                     double* grad, double* perSource, double* scratch,
                     int* ints)
{
    const std::size_t n = s.n, nc = centreCount(s);
    const std::size_t nsize = sizeCount(s.n, s.p, s.model);
    const std::size_t glen = nc + nsize;
    const std::size_t npar = sourcesParCount(s);
    double* par = scratch;             // x with sizes and weights squared
    double* view = par + npar;         // source k's centres and sizes
    double* g = view + glen;           // gradient of source k's stress
    double* passScratch = g + glen;
    std::memcpy(par, x, sizeof(double) * npar);
    if (roots)
        for (std::size_t e = nc; e < npar; e++)
            par[e] = x[e] * x[e];
    const double* X = par;
    const double* S = par + nc;
    const double* W = S + nsize;
    if (grad)
        std::memset(grad, 0, sizeof(double) * npar);
    double* gX = grad;
    double* gS = grad ? grad + nc : nullptr;
    double* gW = grad ? grad + glen : nullptr;

    double total = 0.0;
    for (int k = 0; k < s.K; k++) {
        PairData d;
        d.n = s.n;
        d.p = s.p;
        d.model = s.model;
        // Without weights the view equals the common configuration, so the copy is skipped and the
        // pass reads par directly.
        if (s.q == 0) {
            d.X = X;
            d.size = S;
        } else {
            sourceView(s, par, k, view, view + nc);
            d.X = view;
            d.size = view + nc;
        }
        d.lower = s.lower[k];
        d.upper = s.upper[k];
        d.weight = s.weight[k];
        d.dissScale = s.dissScale;
        double stress;
        evaluate(d, false, s.threads, &stress, grad ? g : nullptr, passScratch,
                 ints);
        total += stress;
        if (perSource)
            perSource[k] = stress;
        if (!grad)
            continue;
        // chain rule through X_k = X diag(w_k), S_k = S diag(w_k)
        for (int dim = 0; dim < s.p; dim++) {
            double w = weightOf(s, W, k, dim);
            double dw = 0.0;
            for (std::size_t i = 0; i < n; i++) {
                std::size_t e = i + dim * n;
                gX[e] += w * g[e];
                // The weight's derivative uses the unstretched coordinate, not the view. With X =
                // 3, w = 2 and g = 0.5, gX gains 1 and dw gains 1.5.
                dw += X[e] * g[e];
                if (s.model == kBox) {
                    gS[e] += w * g[nc + e];
                    dw += S[e] * g[nc + e];
                }
            }
            if (s.q > 0)
                gW[k + static_cast<std::size_t>(s.q == 1 ? 0 : dim) * s.K] +=
                    dw;
        }
        // Radii are handled once, outside the loop over dimensions, or they would count p times.
        // gW[k] already holds the centres' share, hence the addition.
        if (s.model == kSphere) {
            double w = weightOf(s, W, k, 0);
            double dw = 0.0;
            for (std::size_t i = 0; i < n; i++) {
                gS[i] += w * g[nc + i];
                dw += S[i] * g[nc + i];
            }
            if (s.q > 0)
                gW[k] += dw;
        }
    }
    // The factor is 2 times the root, so it comes from x, since par holds squares: a root of 3
    // means a size of 9 and a factor of 6. A root of 0 gets gradient 0.
    if (grad && roots)
        for (std::size_t e = nc; e < npar; e++)
            grad[e] *= 2.0 * x[e];
    return total;
}

}  // namespace engine
