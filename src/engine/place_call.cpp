// The .Call entry points of placement, of the dissimilarities from the
// table and of the stress against them (place.h). R/engine.R checks the
// arguments; the checks here keep a wrong call from reading out of bounds.
#include <cstddef>

#include <R.h>
#include <Rinternals.h>

#include "engine/call_glue.h"
#include "engine/place.h"
#include "engine/place_call.h"

using engine::realMatrix;

extern "C" {

// list(conf, size, stress, norm): the rows of lower, upper (m x L) and
// weight (m x L or NULL) placed against the fixed centres X (L x p) and
// sizes (L x p, or L radii); control NULL for the default settings or
// list(fits, maxit, tol, memory) (PlaceSettings).
SEXP tavrex_place(SEXP shape, SEXP X, SEXP size, SEXP lower, SEXP upper,
                  SEXP weight, SEXP threads, SEXP control)
{
    const bool sphere = engine::sphereShape(shape);
    const double* x = realMatrix(X, -1, -1, "X");
    const int L = Rf_nrows(X), p = Rf_ncols(X);
    if (L < 1 || p < 1)
        Rf_error("engine: 'X' must have a row and a column");
    const double* sz = sphere ? engine::realVector(size, L, "size")
                              : realMatrix(size, L, p, "size");
    const double* lo = realMatrix(lower, -1, L, "lower");
    const int m = Rf_nrows(lower);
    const double* up = realMatrix(upper, m, L, "upper");
    const double* w = Rf_isNull(weight) ? nullptr
                                        : realMatrix(weight, m, L, "weight");
    int nthreads = engine::intScalar(threads, "threads");
    if (nthreads < 1)
        nthreads = 1;

    engine::PlaceTarget t{L, p, sphere, x, sz};
    engine::PlaceSettings s = engine::defaultPlaceSettings();
    if (!Rf_isNull(control)) {  // list(fits, maxit, tol, memory)
        s.fits = engine::intElement(control, "fits");
        s.maxit = engine::intElement(control, "maxit");
        s.tol = engine::realElement(control, "tol");
        s.memory = engine::intElement(control, "memory");
        if (s.fits < 1 || s.maxit < 0 || s.memory < 1 ||
            s.memory > engine::kMaxMemory)
            Rf_error("engine: invalid placement settings");
    }
    const int used = m < nthreads ? (m > 0 ? m : 1) : nthreads;
    double* work = engine::doubles(engine::placeRowsWorkLength(t, s, used));
    SEXP vals[4];
    vals[0] = PROTECT(Rf_allocMatrix(REALSXP, m, p));
    vals[1] = PROTECT(sphere ? Rf_allocVector(REALSXP, m)
                             : Rf_allocMatrix(REALSXP, m, p));
    vals[2] = PROTECT(Rf_allocVector(REALSXP, m));
    vals[3] = PROTECT(Rf_allocVector(REALSXP, m));
    if (m > 0)
        engine::placeBoxSphereRows(t, m, lo, up, w, s, used, REAL(vals[0]),
                                   REAL(vals[1]), REAL(vals[2]), REAL(vals[3]),
                                   work);
    const char* names[] = {"conf", "size", "stress", "norm"};
    SEXP out = engine::namedList(4, names, vals);
    UNPROTECT(4);
    return out;
}

// list(lower, upper): the box dissimilarities of the rows of (centreA,
// halfA) to those of (centreB, halfB).
SEXP tavrex_cross_diss(SEXP centreA, SEXP halfA, SEXP centreB, SEXP halfB)
{
    const double* cA = realMatrix(centreA, -1, -1, "centreA");
    const int m = Rf_nrows(centreA), q = Rf_ncols(centreA);
    const double* hA = realMatrix(halfA, m, q, "halfA");
    const double* cB = realMatrix(centreB, -1, q, "centreB");
    const int k = Rf_nrows(centreB);
    const double* hB = realMatrix(halfB, k, q, "halfB");
    SEXP vals[2];
    vals[0] = PROTECT(Rf_allocMatrix(REALSXP, m, k));
    vals[1] = PROTECT(Rf_allocMatrix(REALSXP, m, k));
    engine::tableCrossDiss(m, k, q, cA, hA, cB, hB, REAL(vals[0]),
                           REAL(vals[1]));
    const char* names[] = {"lower", "upper"};
    SEXP out = engine::namedList(2, names, vals);
    UNPROTECT(2);
    return out;
}

// c(raw, norm): the stress of the configuration (conf, size) against the
// dissimilarities of the table (centre, half), over every pair (pairs
// NULL) or the rows of the k x 2 integer matrix pairs (1-based).
SEXP tavrex_table_stress(SEXP shape, SEXP conf, SEXP size, SEXP centre,
                         SEXP half, SEXP pairs, SEXP threads)
{
    const bool sphere = engine::sphereShape(shape);
    const double* x = realMatrix(conf, -1, -1, "conf");
    const int n = Rf_nrows(conf), p = Rf_ncols(conf);
    const double* sz = sphere ? engine::realVector(size, n, "size")
                              : realMatrix(size, n, p, "size");
    const double* c = realMatrix(centre, n, -1, "centre");
    const int q = Rf_ncols(centre);
    const double* h = realMatrix(half, n, q, "half");
    int nthreads = engine::intScalar(threads, "threads");
    if (nthreads < 1)
        nthreads = 1;
    long npairs = -1;
    int* ij = nullptr;
    if (!Rf_isNull(pairs)) {
        if (TYPEOF(pairs) != INTSXP || !Rf_isMatrix(pairs) ||
            Rf_ncols(pairs) != 2)
            Rf_error("engine: 'pairs' must be an integer matrix of 2 columns");
        npairs = Rf_nrows(pairs);
        const int* P = INTEGER(pairs);
        ij = reinterpret_cast<int*>(R_alloc(2 * npairs + 1, sizeof(int)));
        for (long k = 0; k < 2 * npairs; k++) {
            if (P[k] == NA_INTEGER || P[k] < 1 || P[k] > n)
                Rf_error("engine: 'pairs' must hold objects 1 to %d", n);
            ij[k] = P[k] - 1;
        }
        for (long k = 0; k < npairs; k++)
            if (ij[k] == ij[k + npairs])
                Rf_error("engine: pair %ld of 'pairs' is one object twice",
                         k + 1);
    }
    double* work = engine::doubles(
        engine::tableWorkLength(n, p, sphere, q, npairs));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    engine::tableStress(n, p, sphere, x, sz, q, c, h, ij, npairs, nthreads,
                        REAL(out), REAL(out) + 1, work);
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(nm, 0, Rf_mkChar("raw"));
    SET_STRING_ELT(nm, 1, Rf_mkChar("norm"));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
}

}  // extern "C"
