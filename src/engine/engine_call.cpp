// The engine's entry points for .Call, and the initialisation routine of
// its library, which registers them and turns dynamic lookup off.
//
// The R side checks every argument before it calls; the checks here only
// keep a wrong call from reading out of bounds. Everything is allocated
// before the pass starts, by R (freed when the call ends, also on error),
// and no R function is called while threads run.
#include <cstddef>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "engine/evaluate.h"

namespace {

int intScalar(SEXP x, const char* what)
{
    if (!Rf_isInteger(x) || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER)
        Rf_error("engine: '%s' must be one integer", what);
    return INTEGER(x)[0];
}

const double* realVector(SEXP x, R_xlen_t len, const char* what)
{
    if (TYPEOF(x) != REALSXP || XLENGTH(x) != len)
        Rf_error("engine: '%s' must be a double vector of length %.0f", what,
                 static_cast<double>(len));
    return REAL(x);
}

// The problem of a call: n, p and model from `dims` = c(n, p, model),
// centres and sizes from par = c(X, sizes), the dissimilarities and the
// weights (NULL for weight 1); lower = NULL when only distances are wanted.
engine::PairData pairData(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                          SEXP weight, SEXP scale)
{
    if (!Rf_isInteger(dims) || XLENGTH(dims) != 3)
        Rf_error("engine: 'dims' must be c(n, p, model) as integers");
    engine::PairData d;
    d.n = INTEGER(dims)[0];
    d.p = INTEGER(dims)[1];
    int model = INTEGER(dims)[2];
    if (d.n < 1 || d.n > 46340 || d.p < 1 || (model != 0 && model != 1))
        Rf_error("engine: invalid sizes or model");
    d.model = model == 0 ? engine::kBox : engine::kSphere;
    R_xlen_t nn = static_cast<R_xlen_t>(d.n) * d.n;
    R_xlen_t len = static_cast<R_xlen_t>(
        engine::gradientLength(d.n, d.p, d.model));
    d.X = realVector(par, len, "par");
    d.size = d.X + static_cast<R_xlen_t>(d.n) * d.p;
    d.lower = d.upper = d.weight = nullptr;
    d.dissScale = 1.0;
    if (Rf_isNull(lower))  // distances only
        return d;
    d.lower = realVector(lower, nn, "lower");
    d.upper = realVector(upper, nn, "upper");
    d.weight = Rf_isNull(weight) ? nullptr : realVector(weight, nn, "weight");
    if (TYPEOF(scale) != REALSXP || XLENGTH(scale) != 1)
        Rf_error("engine: 'scale' must be one double");
    d.dissScale = REAL(scale)[0];
    return d;
}

}  // namespace

extern "C" {

// Stress of the configuration par = c(centres, sizes or their roots) and,
// when `gradient` is TRUE, its gradient: returns c(stress, gradient).
SEXP tavrex_stress(SEXP dims, SEXP par, SEXP lower, SEXP upper, SEXP weight,
                   SEXP scale, SEXP roots, SEXP gradient, SEXP threads)
{
    engine::PairData d = pairData(dims, par, lower, upper, weight, scale);
    bool useRoots = Rf_asLogical(roots) == TRUE;
    bool wantGrad = Rf_asLogical(gradient) == TRUE;
    int nthreads = intScalar(threads, "threads");
    R_xlen_t glen = static_cast<R_xlen_t>(
        engine::gradientLength(d.n, d.p, d.model));

    double* scratch = reinterpret_cast<double*>(R_alloc(
        engine::scratchLength(d.n, d.p, d.model, useRoots, wantGrad),
        sizeof(double)));
    int* first = reinterpret_cast<int*>(
        R_alloc(engine::blockCount(d.n) + 1, sizeof(int)));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, wantGrad ? 1 + glen : 1));
    double* o = REAL(out);
    engine::evaluate(d, useRoots, nthreads, o, wantGrad ? o + 1 : nullptr,
                     scratch, first);
    UNPROTECT(1);
    return out;
}

// list(lower, upper): the n x n distances of the configuration
// par = c(centres, sizes), zero diagonal.
SEXP tavrex_distances(SEXP dims, SEXP par, SEXP threads)
{
    engine::PairData d = pairData(dims, par, R_NilValue, R_NilValue,
                                  R_NilValue, R_NilValue);
    int nthreads = intScalar(threads, "threads");
    int* first = reinterpret_cast<int*>(
        R_alloc(engine::blockCount(d.n) + 1, sizeof(int)));
    SEXP lower = PROTECT(Rf_allocMatrix(REALSXP, d.n, d.n));
    SEXP upper = PROTECT(Rf_allocMatrix(REALSXP, d.n, d.n));
    double* lo = REAL(lower);
    double* up = REAL(upper);
    for (std::size_t i = 0; i < static_cast<std::size_t>(d.n); i++)
        lo[i * d.n + i] = up[i * d.n + i] = 0.0;
    engine::distances(d, nthreads, lo, up, first);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, lower);
    SET_VECTOR_ELT(out, 1, upper);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("lower"));
    SET_STRING_ELT(names, 1, Rf_mkChar("upper"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(4);
    return out;
}

static const R_CallMethodDef callMethods[] = {
    {"tavrex_stress", (DL_FUNC) &tavrex_stress, 9},
    {"tavrex_distances", (DL_FUNC) &tavrex_distances, 3},
    {NULL, NULL, 0}};

void attribute_visible R_init_TavrexEngine(DllInfo* dll)
{
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}

}  // extern "C"
