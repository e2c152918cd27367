// The .Call entry points of the fits of several sources: the stress and its
// gradient at one point, L-BFGS-B (R's lbfgsb(), as optim() runs it) with
// the sizes and the source weights bounded below by zero, and the default
// strategy's batch of starts and search (search.h) on this model.
//
// Everything is R's memory (R_alloc or protected vectors), so an error or
// an interrupt inside lbfgsb() leaves nothing behind.
#include <climits>
#include <cstring>

#include <R.h>
#include <Rinternals.h>

#include "engine/lbfgs_call.h"
#include "engine/search_call.h"
#include "engine/sources_pass.h"

namespace engine {

namespace {

// The problem of a call: dims = c(n, p, model, K, q), the lists of the K
// sources' lower and upper dissimilarities and pair weights (NULL entries
// for weight 1), the scale of the dissimilarities.
SourcesData sourcesData(SEXP dims, SEXP lower, SEXP upper, SEXP weight,
                        SEXP scale, SEXP threads)
{
    if (!Rf_isInteger(dims) || XLENGTH(dims) != 5)
        Rf_error("engine: 'dims' must be c(n, p, model, K, q) as integers");
    const int* v = INTEGER(dims);
    SourcesData s;
    s.n = v[0];
    s.p = v[1];
    s.K = v[3];
    s.q = v[4];
    if (s.n < 1 || s.n > 46340 || s.p < 1 || (v[2] != 0 && v[2] != 1) ||
        s.K < 1 || (s.q != 0 && s.q != 1 && s.q != s.p) ||
        (v[2] == 1 && s.q > 1))
        Rf_error("engine: invalid sizes, model or weights");
    s.model = v[2] == 0 ? kBox : kSphere;
    if (TYPEOF(lower) != VECSXP || TYPEOF(upper) != VECSXP ||
        TYPEOF(weight) != VECSXP || XLENGTH(lower) != s.K ||
        XLENGTH(upper) != s.K || XLENGTH(weight) != s.K)
        Rf_error("engine: 'lower', 'upper' and 'weight' must be lists of K");
    R_xlen_t nn = static_cast<R_xlen_t>(s.n) * s.n;
    const double** lo = reinterpret_cast<const double**>(
        R_alloc(3 * s.K, sizeof(const double*)));
    const double** up = lo + s.K;
    const double** w = up + s.K;
    for (int k = 0; k < s.K; k++) {
        lo[k] = realVector(VECTOR_ELT(lower, k), nn, "lower");
        up[k] = realVector(VECTOR_ELT(upper, k), nn, "upper");
        SEXP wk = VECTOR_ELT(weight, k);
        w[k] = Rf_isNull(wk) ? nullptr : realVector(wk, nn, "weight");
    }
    s.lower = lo;
    s.upper = up;
    s.weight = w;
    if (TYPEOF(scale) != REALSXP || XLENGTH(scale) != 1)
        Rf_error("engine: 'scale' must be one double");
    s.dissScale = REAL(scale)[0];
    s.threads = intScalar(threads, "threads");
    return s;
}

// The model of several sources for the batch and L-BFGS-B: its stress,
// and moves of the common configuration (centres and sizes, as for one source; the
// source weights are left as they are and refitted by each move's fit).
struct SourcesModel {
    SourcesData s;
    double* scratch;
    int* ints;
    double* mean;     // p
};

double sourcesModelStress(void* ctx, const double* x, bool roots, double* grad)
{
    SourcesModel* m = static_cast<SourcesModel*>(ctx);
    return sourcesStress(m->s, x, roots, grad, nullptr, m->scratch, m->ints);
}

void sourcesModelMove(void* ctx, double* x, int kind, double amount,
                      const SearchHooks& h)
{
    SourcesModel* m = static_cast<SourcesModel*>(ctx);
    moveConfiguration(x, m->s.n, m->s.p, m->s.model, kind, amount, h,
                      m->mean);
}

// The model of the problem s, its buffers from R_alloc.
SearchModel sourcesModel(SourcesModel* m, const SourcesData& s)
{
    m->s = s;
    m->scratch = doubles(sourcesScratchLength(s));
    m->ints = reinterpret_cast<int*>(
        R_alloc(sourcesIntLength(s), sizeof(int)));
    m->mean = doubles(s.p);
    return SearchModel{m, static_cast<int>(sourcesParCount(s)), s.n * s.p,
                       sourcesModelStress, sourcesModelMove};
}

}  // namespace

}  // namespace engine

extern "C" {

// c(total stress, each source's stress (K), gradient when asked) at par.
SEXP tavrex_sources_stress(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                           SEXP weight, SEXP scale, SEXP roots, SEXP gradient,
                           SEXP threads)
{
    engine::SourcesData s = engine::sourcesData(dims, lower, upper, weight,
                                                scale, threads);
    R_xlen_t npar = static_cast<R_xlen_t>(engine::sourcesParCount(s));
    const double* x = engine::realVector(par, npar, "par");
    bool wantGrad = Rf_asLogical(gradient) == TRUE;
    double* scratch = engine::doubles(engine::sourcesScratchLength(s));
    int* ints = reinterpret_cast<int*>(
        R_alloc(engine::sourcesIntLength(s), sizeof(int)));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 1 + s.K +
                                      (wantGrad ? npar : 0)));
    double* o = REAL(out);
    o[0] = engine::sourcesStress(s, x, Rf_asLogical(roots) == TRUE,
                                 wantGrad ? o + 1 + s.K : nullptr, o + 1,
                                 scratch, ints);
    UNPROTECT(1);
    return out;
}

// L-BFGS-B from par = c(centres, sizes, weights) on the total stress
// divided by control[0], the sizes and weights bounded below by zero;
// control = c(norm, maxit, factr, lmm). Returns list(par, value,
// convergence, message, history) as tavrex_lbfgs does.
SEXP tavrex_sources_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                          SEXP weight, SEXP scale, SEXP threads, SEXP control)
{
    const double* c = engine::realVector(control, 4, "control");
    engine::SourcesModel m;
    const engine::SearchModel model = engine::sourcesModel(
        &m, engine::sourcesData(dims, lower, upper, weight, scale, threads));
    return engine::lbfgsCall(
        model, par, true, c[0], engine::controlInt(c, 1, 0, INT_MAX, "maxit"),
        c[2], engine::controlInt(c, 3, 1, engine::kMaxMemory, "lmm"));
}

// The batch of starts (npar x k, one start a column: centres, sizes,
// weights) and the search of their funnels; control and shake as for
// tavrex_search. Returns the list of searchCall().
SEXP tavrex_search_sources(SEXP dims, SEXP starts, SEXP lower, SEXP upper,
                           SEXP weight, SEXP scale, SEXP threads,
                           SEXP control, SEXP shake)
{
    engine::SourcesModel m;
    const engine::SearchModel model = engine::sourcesModel(
        &m, engine::sourcesData(dims, lower, upper, weight, scale, threads));
    return searchCall(model, starts, control, shake);
}

}  // extern "C"
