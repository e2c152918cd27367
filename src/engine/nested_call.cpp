// The .Call entries of the nested model (nested.h): the stress of K levels
// with its gradient, one L-BFGS-B fit (R's own lbfgsb(), as tavrex_lbfgs)
// on the nested stress, and the default strategy's batch. Everything comes from R_alloc or is
// an R vector, so an interrupt or an error inside lbfgsb() leaves nothing
// behind.
#include <cmath>
#include <cstring>
#include <new>

#include <R.h>
#include <Rinternals.h>

#include "engine/evaluate.h"
#include "engine/call_glue.h"
#include "engine/nested_call.h"
#include "engine/search_call.h"

namespace engine {

namespace {

// The levels' matrices of a list of K square n x n double matrices
// (entries NULL allowed when `nullable`, for weight 1).
const double** levelMatrices(SEXP x, int K, int n, bool nullable,
                             const char* what)
{
    if (TYPEOF(x) != VECSXP || XLENGTH(x) != K)
        Rf_error("engine: '%s' must be a list of %d matrices", what, K);
    const double** out = reinterpret_cast<const double**>(
        R_alloc(K, sizeof(const double*)));
    R_xlen_t nn = static_cast<R_xlen_t>(n) * n;
    for (int k = 0; k < K; k++) {
        SEXP m = VECTOR_ELT(x, k);
        out[k] = nullable && Rf_isNull(m) ? nullptr : realVector(m, nn, what);
    }
    return out;
}

}  // namespace

// The problem of a call: dims = list(n, p, shape, levels), par =
// c(centres, K increments) (NULL: set later), the levels' matrices, level
// weights and the scale of the dissimilarities.
NestedData nestedData(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                      SEXP weight, SEXP levelWeight, SEXP scale)
{
    const Sizes s = problemSizes(dims);
    NestedData d;
    d.n = s.n;
    d.p = s.p;
    d.model = s.model;
    d.levels = intElement(dims, "levels");
    if (d.levels < 1)
        Rf_error("engine: invalid levels");
    R_xlen_t len = static_cast<R_xlen_t>(
        nestedLength(d.n, d.p, d.model, d.levels));
    d.X = Rf_isNull(par) ? nullptr : realVector(par, len, "par");
    d.increments = d.X ? d.X + static_cast<R_xlen_t>(d.n) * d.p : nullptr;
    d.lower = levelMatrices(lower, d.levels, d.n, false, "lower");
    d.upper = levelMatrices(upper, d.levels, d.n, false, "upper");
    d.weight = Rf_isNull(weight)
                   ? nullptr
                   : levelMatrices(weight, d.levels, d.n, true, "weight");
    if (!d.weight) {
        const double** none = reinterpret_cast<const double**>(
            R_alloc(d.levels, sizeof(const double*)));
        for (int k = 0; k < d.levels; k++)
            none[k] = nullptr;
        d.weight = none;
    }
    d.levelWeight = realVector(levelWeight, d.levels, "levelWeight");
    if (TYPEOF(scale) != REALSXP || XLENGTH(scale) != 1)
        Rf_error("engine: 'scale' must be one double");
    d.dissScale = REAL(scale)[0];
    return d;
}

namespace {

// The nested model in the batch (search.h): its stress, and its moves
// made level by level so that every move keeps the shapes nested.
struct NestedModel {
    NestedData d;
    int threads;
    double* scratch;  // nestedScratchLength()
    int* first;
    double* mean;     // p
    double* level;    // centres and one level's sizes: a configuration
    double* draws;    // the random numbers of one move, replayed per level
    int ndraws;
};

double nestedModelStress(void* ctx, const double* x, bool roots,
                         double* grad)
{
    NestedModel* m = static_cast<NestedModel*>(ctx);
    NestedData at = m->d;
    at.X = x;
    at.increments = x + static_cast<std::size_t>(m->d.n) * m->d.p;
    double stress;
    nestedEvaluate(at, roots, m->threads, &stress, nullptr, grad, m->scratch,
                   m->first);
    return stress;
}

// Random numbers recorded as the first level's move draws them, and given
// back in the same order to the moves of the other levels, so that every
// level is shaken, swapped, exchanged or turned alike.
struct Replay {
    const SearchHooks* base;
    double* draws;
    int count;
    int cap;
    bool replaying;
};

double replayed(Replay* r, double fresh)
{
    if (r->replaying)
        return r->count < r->cap ? r->draws[r->count++] : fresh;
    if (r->count < r->cap)
        r->draws[r->count++] = fresh;
    return fresh;
}

double replayUnif(void* ctx)
{
    Replay* r = static_cast<Replay*>(ctx);
    return replayed(r, r->replaying ? 0.5 : r->base->unif(r->base->ctx));
}

double replayNormal(void* ctx)
{
    Replay* r = static_cast<Replay*>(ctx);
    return replayed(r, r->replaying ? 0.0 : r->base->normal(r->base->ctx));
}

int replayIndex(void* ctx, int k)
{
    Replay* r = static_cast<Replay*>(ctx);
    return static_cast<int>(replayed(
        r, r->replaying ? 0.0 : r->base->index(r->base->ctx, k)));
}

// A move of x = c(centres, K increments). Growing redraws the collapsed
// sizes of the outermost level and spreads each regrown size evenly over
// the levels' increments. Every other move draws the same numbers whatever
// the sizes: it is made on the centres and the first level's increments,
// its draws recorded, and replayed on each other level's increments, so
// that a size scaled, swapped or exchanged is so at every level (the
// increments stay >= 0, the shapes nested).
void nestedModelMove(void* ctx, double* x, int kind, double amount,
                     const SearchHooks& h)
{
    NestedModel* m = static_cast<NestedModel*>(ctx);
    const int n = m->d.n, p = m->d.p, K = m->d.levels;
    const std::size_t np = static_cast<std::size_t>(n) * p;
    const std::size_t ns = sizeCount(n, p, m->d.model);
    double* inc = x + np;
    double* y = m->level;
    if (kind == kGrow) {
        std::memcpy(y, x, sizeof(double) * np);
        nestedSizes(m->d, inc, K - 1, y + np);
        double* outer = y + np + ns;  // the outer sizes before the move
        std::memcpy(outer, y + np, sizeof(double) * ns);
        moveConfiguration(y, n, p, m->d.model, kind, amount, h, m->mean);
        std::memcpy(x, y, sizeof(double) * np);
        for (std::size_t e = 0; e < ns; e++)
            if (y[np + e] != outer[e])
                for (int k = 0; k < K; k++)
                    inc[k * ns + e] = y[np + e] / K;
        return;
    }
    std::memcpy(y, x, sizeof(double) * np);  // the centres before the move
    Replay r{&h, m->draws, 0, m->ndraws, false};
    SearchHooks rh = h;
    rh.ctx = &r;
    rh.unif = replayUnif;
    rh.normal = replayNormal;
    rh.index = replayIndex;
    moveConfiguration(x, n, p, m->d.model, kind, amount, rh, m->mean);
    r.replaying = true;
    for (int k = 1; k < K; k++) {
        r.count = 0;
        // the centres before the move, then level k's increments; the
        // centres this move gives are those of the first, and are dropped
        double* cfg = y + np + ns;
        std::memcpy(cfg, y, sizeof(double) * np);
        std::memcpy(cfg + np, inc + k * ns, sizeof(double) * ns);
        moveConfiguration(cfg, n, p, m->d.model, kind, amount, rh, m->mean);
        std::memcpy(inc + k * ns, cfg + np, sizeof(double) * ns);
    }
}

// The nested model of the problem d, its buffers from R_alloc.
SearchModel nestedModel(NestedModel* m, const NestedData& d, int threads)
{
    const int n = d.n, p = d.p;
    const std::size_t np = static_cast<std::size_t>(n) * p;
    const std::size_t ns = sizeCount(n, p, d.model);
    m->d = d;
    m->threads = threads;
    m->scratch = doubles(nestedScratchLength(n, p, d.model, d.levels));
    m->first = reinterpret_cast<int*>(R_alloc(blockCount(n) + 1, sizeof(int)));
    m->mean = doubles(p);
    // a configuration, and room for a second (the outer sizes, or the
    // centres and one level's increments)
    m->level = doubles(2 * (np + ns));
    // a move draws at most a number per centre coordinate and size, and a
    // few indices
    m->ndraws = static_cast<int>(np + ns) + 4 * n + 64;
    m->draws = doubles(m->ndraws);
    return SearchModel{m,
                       static_cast<int>(nestedLength(n, p, d.model, d.levels)),
                       static_cast<int>(np), nestedModelStress,
                       nestedModelMove};
}

void* cloneNestedModel(void* ctx)
{
    NestedModel* m = static_cast<NestedModel*>(ctx);
    NestedModel* c = new (R_alloc(1, sizeof(NestedModel))) NestedModel;
    nestedModel(c, m->d, m->threads);
    return c;
}

}  // namespace

}  // namespace engine

extern "C" {

// c(stress, each level's stress, gradient) of par = c(centres, K
// increments or their roots); without the gradient when `gradient` is
// FALSE.
SEXP tavrex_nested_stress(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                          SEXP weight, SEXP levelWeight, SEXP scale,
                          SEXP roots, SEXP gradient, SEXP threads)
{
    engine::NestedData d = engine::nestedData(dims, par, lower, upper, weight,
                                              levelWeight, scale);
    bool useRoots = Rf_asLogical(roots) == TRUE;
    bool wantGrad = Rf_asLogical(gradient) == TRUE;
    int nthreads = engine::intScalar(threads, "threads");
    R_xlen_t glen = static_cast<R_xlen_t>(
        engine::nestedLength(d.n, d.p, d.model, d.levels));
    if (!d.X)  // (NULL is taken only by the batch, whose starts come later)
        Rf_error("engine: 'par' must be a double vector of length %.0f",
                 static_cast<double>(glen));
    double* scratch = engine::doubles(
        engine::nestedScratchLength(d.n, d.p, d.model, d.levels));
    int* first = reinterpret_cast<int*>(
        R_alloc(engine::blockCount(d.n) + 1, sizeof(int)));
    SEXP out = PROTECT(Rf_allocVector(
        REALSXP, 1 + d.levels + (wantGrad ? glen : 0)));
    double* o = REAL(out);
    engine::nestedEvaluate(d, useRoots, nthreads, o, o + 1,
                           wantGrad ? o + 1 + d.levels : nullptr, scratch,
                           first);
    UNPROTECT(1);
    return out;
}

// L-BFGS-B from par = c(centres, increments' roots) or, with bounded, the
// increments themselves bounded below by zero, on the nested stress
// divided by control$norm; control as for tavrex_lbfgs. Returns
// list(par, value, convergence, message, history) as tavrex_lbfgs.
SEXP tavrex_nested_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                         SEXP weight, SEXP levelWeight, SEXP scale,
                         SEXP roots, SEXP threads, SEXP control)
{
    const engine::LbfgsControl c = engine::lbfgsControl(control);
    if (c.bounded == (Rf_asLogical(roots) == TRUE))
        Rf_error("engine: 'roots' and the bound of 'control' disagree");
    engine::NestedModel m;
    const int nthreads = engine::intScalar(threads, "threads");
    const engine::SearchModel model = engine::nestedModel(
        &m, engine::nestedData(dims, par, lower, upper, weight, levelWeight,
                               scale),
        nthreads);
    return engine::lbfgsCall(model, par, c.bounded, c.norm, c.maxit, c.factr,
                             c.lmm, nthreads);
}

// The default strategy's batch (search_call.h) for the nested model.
SEXP tavrex_search_nested(SEXP dims, SEXP starts, SEXP lower, SEXP upper,
                          SEXP weight, SEXP levelWeight, SEXP scale,
                          SEXP threads, SEXP control, SEXP shake)
{
    engine::NestedModel m;
    const int nthreads = engine::intScalar(threads, "threads");
    const engine::SearchModel model = engine::nestedModel(
        &m, engine::nestedData(dims, R_NilValue, lower, upper, weight,
                               levelWeight, scale),
        nthreads);
    return searchCall(model, engine::cloneNestedModel, m.d.n, nthreads,
                      starts, control, shake);
}

}  // extern "C"
