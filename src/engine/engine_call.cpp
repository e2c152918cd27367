// The engine's entry points for .Call, and the initialisation routine of
// its library, which registers them and turns dynamic lookup off; and the
// reading of the arguments every entry point shares: the named lists of a
// problem's sizes and of a fit's settings (call_glue.h), the vectors and
// the problem of a call.
//
// The R side checks every argument before it calls; the checks here only
// keep a wrong call from reading out of bounds. Everything is allocated
// before the pass starts, by R (freed when the call ends, also on error),
// and no R function is called while threads run.
#include <climits>
#include <cstddef>
#include <cstring>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "engine/diss.h"
#include "engine/evaluate.h"
#include "engine/call_glue.h"
#include "engine/nested_call.h"
#include "engine/nested_place_call.h"
#include "engine/place_call.h"
#include "engine/refine_call.h"
#include "engine/sources_call.h"

namespace {

// The order n of a square double matrix x.
int squareOrder(SEXP x, const char* what)
{
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_nrows(x) != Rf_ncols(x))
        Rf_error("engine: '%s' must be a square double matrix", what);
    return Rf_nrows(x);
}

}  // namespace

namespace engine {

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

// The element `name` of a named list, found by its name.
static SEXP element(SEXP x, const char* name)
{
    if (TYPEOF(x) != VECSXP)
        Rf_error("engine: a named list was expected for '%s'", name);
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    const R_xlen_t len = XLENGTH(x);
    if (!Rf_isNull(names))
        for (R_xlen_t k = 0; k < len; k++)
            if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0)
                return VECTOR_ELT(x, k);
    Rf_error("engine: the list lacks '%s'", name);
    return R_NilValue;  // not reached
}

int intElement(SEXP x, const char* name)
{
    return intScalar(element(x, name), name);
}

// intElement() from lo to hi.
static int intElementIn(SEXP x, const char* name, int lo, int hi)
{
    const int v = intElement(x, name);
    if (v < lo || v > hi)
        Rf_error("engine: '%s' must be from %d to %d", name, lo, hi);
    return v;
}

double realElement(SEXP x, const char* name)
{
    SEXP v = element(x, name);
    if (TYPEOF(v) != REALSXP || XLENGTH(v) != 1)
        Rf_error("engine: '%s' must be one double", name);
    return REAL(v)[0];
}

Sizes problemSizes(SEXP dims)
{
    Sizes s;
    s.n = intElement(dims, "n");
    s.p = intElement(dims, "p");
    const int shape = intElement(dims, "shape");
    if (s.n < 1 || s.n > 46340 || s.p < 1 || (shape != kBox && shape != kSphere))
        Rf_error("engine: invalid sizes or shape");
    s.model = shape == kBox ? kBox : kSphere;
    return s;
}

LbfgsControl lbfgsControl(SEXP control)
{
    LbfgsControl c;
    c.norm = realElement(control, "norm");
    c.maxit = intElementIn(control, "maxit", 0, INT_MAX);
    c.factr = realElement(control, "factr");
    c.lmm = intElementIn(control, "lmm", 1, kMaxMemory);
    c.bounded = intElement(control, "bounded") != 0;
    return c;
}

BatchControl batchControl(SEXP control)
{
    BatchControl b;
    b.norm = realElement(control, "norm");
    b.tol = realElement(control, "tol");
    b.memory = intElementIn(control, "memory", 1, kMaxMemory);
    b.rootFloor = realElement(control, "rootFloor");
    SearchControl& c = b.search;
    c.itmax = intElementIn(control, "itmax", 0, INT_MAX);
    c.moveTol = realElement(control, "moveTol");
    c.adopt = realElement(control, "adopt");
    c.budget = realElement(control, "budget");
    c.stage = intElement(control, "stage");
    if (c.stage < 1)
        Rf_error("engine: a stage must have at least one start");
    c.patience = intElement(control, "patience");
    c.gain = realElement(control, "gain");
    c.tol = realElement(control, "sameTol");
    c.exact = realElement(control, "exact");
    c.confirm = intElement(control, "confirm");
    c.kinds = intElement(control, "kinds");
    c.bothSizes = intElement(control, "bothSizes");
    c.nshake = 0;
    c.shake = nullptr;
    c.tunnel = intElement(control, "tunnel");
    if (c.tunnel < 0)
        Rf_error("engine: the tunneling's tries must be 0 or more");
    c.tunnelChains = intElementIn(control, "tunnelChains", 1,
                                  kMaxTunnelChains);
    c.tunnelHeight = realElement(control, "tunnelHeight");
    c.dims = intElement(control, "dims");
    if (c.dims < 1)
        Rf_error("engine: 'dims' must be at least 1");
    return b;
}

engine::PairData pairData(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                          SEXP weight, SEXP scale, int need)
{
    const Sizes s = problemSizes(dims);
    engine::PairData d;
    d.n = s.n;
    d.p = s.p;
    d.model = s.model;
    R_xlen_t nn = static_cast<R_xlen_t>(d.n) * d.n;
    R_xlen_t len = static_cast<R_xlen_t>(
        engine::gradientLength(d.n, d.p, d.model));
    // par = NULL when the configurations come later (a batch of starts)
    d.X = Rf_isNull(par) && !(need & kNeedPar) ? nullptr
                                               : realVector(par, len, "par");
    d.size = d.X ? d.X + static_cast<R_xlen_t>(d.n) * d.p : nullptr;
    d.lower = d.upper = d.weight = nullptr;
    d.dissScale = 1.0;
    if (Rf_isNull(lower) && !(need & kNeedDiss))  // distances only
        return d;
    d.lower = realVector(lower, nn, "lower");
    d.upper = realVector(upper, nn, "upper");
    d.weight = Rf_isNull(weight) ? nullptr : realVector(weight, nn, "weight");
    if (TYPEOF(scale) != REALSXP || XLENGTH(scale) != 1)
        Rf_error("engine: 'scale' must be one double");
    d.dissScale = REAL(scale)[0];
    return d;
}

}  // namespace engine

using engine::intScalar;
using engine::pairData;
using engine::realVector;

extern "C" {

// Stress of the configuration par = c(centres, sizes or their roots) and,
// when `gradient` is TRUE, its gradient: returns c(stress, gradient).
SEXP tavrex_stress(SEXP dims, SEXP par, SEXP lower, SEXP upper, SEXP weight,
                   SEXP scale, SEXP roots, SEXP gradient, SEXP threads)
{
    engine::PairData d = pairData(dims, par, lower, upper, weight, scale,
                                  engine::kNeedPar | engine::kNeedDiss);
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
// par = c(centres, sizes), zero diagonal, with the dimnames given (or none
// for NULL): set here, on the new matrices, so that R need not copy them.
SEXP tavrex_distances(SEXP dims, SEXP par, SEXP threads, SEXP dimnames)
{
    engine::PairData d = pairData(dims, par, R_NilValue, R_NilValue,
                                  R_NilValue, R_NilValue, engine::kNeedPar);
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
    if (!Rf_isNull(dimnames)) {
        Rf_setAttrib(lower, R_DimNamesSymbol, dimnames);
        Rf_setAttrib(upper, R_DimNamesSymbol, dimnames);
    }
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

// Checks of one square matrix: c(nonFinite, negative, asymmetric,
// diagonal, firstNonFinite, firstNegative, firstAsymmetric), the first
// entries as 1-based column-major indices (0 for none).
SEXP tavrex_scan_matrix(SEXP x, SEXP tol)
{
    int n = squareOrder(x, "x");
    engine::MatrixScan s = engine::scanMatrix(REAL(x), n, Rf_asReal(tol),
                                              R_CheckUserInterrupt);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 7));
    double* o = REAL(out);
    o[0] = s.nonFinite;
    o[1] = s.negative;
    o[2] = s.asymmetric;
    o[3] = s.diagonal;
    o[4] = s.firstNonFinite + 1;
    o[5] = s.firstNegative + 1;
    o[6] = s.firstAsymmetric + 1;
    UNPROTECT(1);
    return out;
}

// Over the pairs of positive weight: c(reversed, firstReversed (1-based,
// 0 for none), pairs, top, sumSquares).
SEXP tavrex_scan_pair(SEXP lower, SEXP upper, SEXP weight)
{
    int n = squareOrder(lower, "lower");
    R_xlen_t nn = static_cast<R_xlen_t>(n) * n;
    const double* U = realVector(upper, nn, "upper");
    const double* W = Rf_isNull(weight) ? nullptr
                                        : realVector(weight, nn, "weight");
    engine::PairScan s = engine::scanPair(REAL(lower), U, W, n,
                                          R_CheckUserInterrupt);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 5));
    double* o = REAL(out);
    o[0] = s.reversed;
    o[1] = s.firstReversed + 1;
    o[2] = s.pairs;
    o[3] = s.top;
    o[4] = s.sumSquares;
    UNPROTECT(1);
    return out;
}

// list(midSq, halfRange): row sums for the classical-scaling start.
SEXP tavrex_row_sums(SEXP lower, SEXP upper, SEXP scale)
{
    int n = squareOrder(lower, "lower");
    const double* U = realVector(upper, static_cast<R_xlen_t>(n) * n, "upper");
    SEXP mid = PROTECT(Rf_allocVector(REALSXP, n));
    SEXP half = PROTECT(Rf_allocVector(REALSXP, n));
    engine::rowSums(REAL(lower), U, n, Rf_asReal(scale), REAL(mid), REAL(half),
                    R_CheckUserInterrupt);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, mid);
    SET_VECTOR_ELT(out, 1, half);
    UNPROTECT(3);
    return out;
}

// M Q for the squared midpoints M (see diss.h).
SEXP tavrex_mid_square_times(SEXP lower, SEXP upper, SEXP scale, SEXP Q)
{
    int n = squareOrder(lower, "lower");
    const double* U = realVector(upper, static_cast<R_xlen_t>(n) * n, "upper");
    if (TYPEOF(Q) != REALSXP || !Rf_isMatrix(Q) || Rf_nrows(Q) != n)
        Rf_error("engine: 'Q' must be a double matrix with n rows");
    int k = Rf_ncols(Q);
    SEXP Z = PROTECT(Rf_allocMatrix(REALSXP, n, k));
    engine::midSquareTimes(REAL(lower), U, n, Rf_asReal(scale), REAL(Q), k,
                           REAL(Z), R_CheckUserInterrupt);
    UNPROTECT(1);
    return Z;
}

// c(stress, each object's share): see pointStress() in diss.h.
SEXP tavrex_point_stress(SEXP lower, SEXP upper, SEXP weight, SEXP lowerDist,
                         SEXP upperDist)
{
    int n = squareOrder(lower, "lower");
    R_xlen_t nn = static_cast<R_xlen_t>(n) * n;
    const double* U = realVector(upper, nn, "upper");
    const double* W = Rf_isNull(weight) ? nullptr
                                        : realVector(weight, nn, "weight");
    const double* lD = realVector(lowerDist, nn, "lowerDist");
    const double* uD = realVector(upperDist, nn, "upperDist");
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 1 + static_cast<R_xlen_t>(n)));
    REAL(out)[0] = engine::pointStress(REAL(lower), U, W, lD, uD, n,
                                       REAL(out) + 1, R_CheckUserInterrupt);
    UNPROTECT(1);
    return out;
}

static const R_CallMethodDef callMethods[] = {
    {"tavrex_stress", (DL_FUNC) &tavrex_stress, 9},
    {"tavrex_distances", (DL_FUNC) &tavrex_distances, 4},
    {"tavrex_scan_matrix", (DL_FUNC) &tavrex_scan_matrix, 2},
    {"tavrex_scan_pair", (DL_FUNC) &tavrex_scan_pair, 3},
    {"tavrex_row_sums", (DL_FUNC) &tavrex_row_sums, 3},
    {"tavrex_mid_square_times", (DL_FUNC) &tavrex_mid_square_times, 4},
    {"tavrex_point_stress", (DL_FUNC) &tavrex_point_stress, 5},
    {"tavrex_lbfgs", (DL_FUNC) &tavrex_lbfgs, 9},
    {"tavrex_search", (DL_FUNC) &tavrex_search, 9},
    {"tavrex_nested_stress", (DL_FUNC) &tavrex_nested_stress, 10},
    {"tavrex_nested_lbfgs", (DL_FUNC) &tavrex_nested_lbfgs, 10},
    {"tavrex_search_nested", (DL_FUNC) &tavrex_search_nested, 10},
    {"tavrex_nested_place", (DL_FUNC) &tavrex_nested_place, 8},
    {"tavrex_sources_stress", (DL_FUNC) &tavrex_sources_stress, 9},
    {"tavrex_sources_lbfgs", (DL_FUNC) &tavrex_sources_lbfgs, 8},
    {"tavrex_search_sources", (DL_FUNC) &tavrex_search_sources, 9},
    {"tavrex_place", (DL_FUNC) &tavrex_place, 8},
    {"tavrex_cross_diss", (DL_FUNC) &tavrex_cross_diss, 4},
    {"tavrex_table_stress", (DL_FUNC) &tavrex_table_stress, 7},
    {"tavrex_table_gradient", (DL_FUNC) &tavrex_table_gradient, 6},
    {"tavrex_refine", (DL_FUNC) &tavrex_refine, 9},
    {"tavrex_refine_layout", (DL_FUNC) &tavrex_refine_layout, 1},
    {"tavrex_refine_groups", (DL_FUNC) &tavrex_refine_groups, 7},
    {NULL, NULL, 0}};

void attribute_visible R_init_TavrexEngine(DllInfo* dll)
{
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}

}  // extern "C"
