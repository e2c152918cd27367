// Nested shapes: the stress of K levels and its gradient, one interval
// pass per level on that level's sizes (see nested.h).
#include "engine/nested.h"

#include "engine/evaluate.h"

namespace engine {

std::size_t nestedLength(int n, int p, Model model, int levels)
{
    return static_cast<std::size_t>(n) * p +
           static_cast<std::size_t>(levels) * sizeCount(n, p, model);
}

std::size_t nestedScratchLength(int n, int p, Model model, int levels)
{
    (void) levels;
    // the running sizes, one level's gradient, the pass's own scratch
    return sizeCount(n, p, model) + gradientLength(n, p, model) +
           scratchLength(n, p, model, false, true);
}

void nestedSizes(const NestedData& d, const double* increments, int k,
                 double* out)
{
    const std::size_t m = sizeCount(d.n, d.p, d.model);
    for (std::size_t e = 0; e < m; e++)
        out[e] = 0.0;
    for (int l = 0; l <= k; l++)
        for (std::size_t e = 0; e < m; e++)
            out[e] += increments[l * m + e];
}

void nestedEvaluate(const NestedData& d, bool roots, int threads,
                    double* stress, double* levelStress, double* grad,
                    double* scratch, int* first)
{
    const std::size_t np = static_cast<std::size_t>(d.n) * d.p;
    const std::size_t m = sizeCount(d.n, d.p, d.model);
    const int K = d.levels;
    double* size = scratch;           // S^k, built level by level
    double* levelGrad = size + m;     // dsigma_k / d(X, S^k)
    double* passScratch = levelGrad + np + m;
    for (std::size_t e = 0; e < m; e++)
        size[e] = 0.0;
    if (grad)
        for (std::size_t e = 0; e < np; e++)
            grad[e] = 0.0;

    PairData level;
    level.n = d.n;
    level.p = d.p;
    level.model = d.model;
    level.X = d.X;
    level.size = size;
    level.dissScale = d.dissScale;
    double total = 0.0;
    for (int k = 0; k < K; k++) {
        // S^k = S^(k-1) + D^k
        const double* inc = d.increments + k * m;
        for (std::size_t e = 0; e < m; e++)
            size[e] += roots ? inc[e] * inc[e] : inc[e];
        level.lower = d.lower[k];
        level.upper = d.upper[k];
        level.weight = d.weight[k];
        double s;
        evaluate(level, false, threads, &s, grad ? levelGrad : nullptr,
                 passScratch, first);
        const double v = d.levelWeight[k];
        total += v * s;
        if (levelStress)
            levelStress[k] = s;
        if (!grad)
            continue;
        for (std::size_t e = 0; e < np; e++)
            grad[e] += v * levelGrad[e];
        // level k's size gradient, kept in its own block for now
        double* gk = grad + np + k * m;
        for (std::size_t e = 0; e < m; e++)
            gk[e] = v * levelGrad[np + e];
    }
    *stress = total;
    if (!grad)
        return;
    // dsigma/dD^l = sum_{k >= l} v_k dsigma_k/dS^k: sums from the outer
    // level inwards
    for (int l = K - 2; l >= 0; l--) {
        double* gl = grad + np + l * m;
        const double* outer = gl + m;
        for (std::size_t e = 0; e < m; e++)
            gl[e] += outer[e];
    }
    // D = root^2
    if (roots)
        for (std::size_t e = 0; e < static_cast<std::size_t>(K) * m; e++)
            grad[np + e] *= 2.0 * d.increments[e];
}

}  // namespace engine
