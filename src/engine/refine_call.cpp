// The .Call entry points of the refinement over every pair of a table
// (refine.h). R/refine.R checks the arguments; the checks here keep a
// wrong call from reading out of bounds. The configuration arrives by
// columns, as R holds it, and is taken to rows here and back.
#include <climits>
#include <cstddef>

#include <R.h>
#include <Rinternals.h>

#include "engine/call_glue.h"
#include "engine/refine.h"
#include "engine/refine_call.h"

namespace {

const double* realMatrix(SEXP x, int rows, int cols, const char* what)
{
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) ||
        (rows >= 0 && Rf_nrows(x) != rows) || (cols >= 0 && Rf_ncols(x) != cols))
        Rf_error("engine: '%s' must be a double matrix of the right size", what);
    return REAL(x);
}

// Column-major n x c into row-major, and back.
void byRows(int n, int c, const double* from, double* to)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < c; k++)
            to[static_cast<std::size_t>(i) * c + k] =
                from[i + static_cast<std::size_t>(k) * n];
}
void byColumns(int n, int c, const double* from, double* to)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < c; k++)
            to[i + static_cast<std::size_t>(k) * n] =
                from[static_cast<std::size_t>(i) * c + k];
}

// The problem of a call, its parameters by rows in par (R_alloc).
struct Call {
    engine::RefineProblem P;
    double* par;
    int threads;
};

Call readCall(SEXP shape, SEXP conf, SEXP size, SEXP centre, SEXP half,
              SEXP threads)
{
    const bool sphere = engine::sphereShape(shape);
    const double* x = realMatrix(conf, -1, -1, "conf");
    const int n = Rf_nrows(conf), p = Rf_ncols(conf);
    if (n < 2 || p < 1)
        Rf_error("engine: 'conf' must have two rows and a column at least");
    const double* sz = sphere ? engine::realVector(size, n, "size")
                              : realMatrix(size, n, p, "size");
    const double* c = realMatrix(centre, n, -1, "centre");
    const int q = Rf_ncols(centre);
    const double* h = realMatrix(half, n, q, "half");
    if (static_cast<double>(n) * (p + (sphere ? 1 : p)) > INT_MAX)
        Rf_error("engine: too many objects to refine");
    Call call;
    call.P.n = n;
    call.P.p = p;
    call.P.q = q;
    call.P.sphere = sphere;
    const int ns = engine::refineSizes(call.P);
    const std::size_t nn = n;
    double* tc = engine::doubles(nn * q);
    double* th = engine::doubles(nn * q);
    byRows(n, q, c, tc);
    byRows(n, q, h, th);
    call.P.centre = tc;
    call.P.half = th;
    call.par = engine::doubles(engine::refineParams(call.P));
    byRows(n, p, x, call.par);
    byRows(n, ns, sz, call.par + nn * p);
    call.threads = engine::intScalar(threads, "threads");
    if (call.threads < 1)
        call.threads = 1;
    return call;
}

// The centres (n x p) and sizes (n x p, or n) of parameters by rows.
void unpack(const engine::RefineProblem& P, const double* par, SEXP* conf,
            SEXP* size)
{
    const int ns = engine::refineSizes(P);
    *conf = PROTECT(Rf_allocMatrix(REALSXP, P.n, P.p));
    *size = PROTECT(P.sphere ? Rf_allocVector(REALSXP, P.n)
                             : Rf_allocMatrix(REALSXP, P.n, P.p));
    byColumns(P.n, P.p, par, REAL(*conf));
    byColumns(P.n, ns, par + static_cast<std::size_t>(P.n) * P.p, REAL(*size));
    UNPROTECT(2);
}

void checkInterrupt()
{
    R_CheckUserInterrupt();
}

}  // namespace

extern "C" {

// list(stress, norm, conf, size, share): the stress of (conf, size) over
// every pair from the table (centre, half), sum l^2 + u^2, the gradient
// with respect to the centres (n x p) and the sizes (n x p, or n), and
// each object's share of the stress (n).
SEXP tavrex_table_gradient(SEXP shape, SEXP conf, SEXP size, SEXP centre,
                           SEXP half, SEXP threads)
{
    const Call c = readCall(shape, conf, size, centre, half, threads);
    double* work = engine::doubles(engine::refineStressWork(c.P));
    double* grad = engine::doubles(engine::refineParams(c.P));
    SEXP share = PROTECT(Rf_allocVector(REALSXP, c.P.n));
    double norm = 0.0;
    const double stress = engine::refineStress(c.P, c.par, c.threads, grad,
                                               REAL(share), &norm, work);
    SEXP values[5];
    values[0] = PROTECT(Rf_ScalarReal(stress));
    values[1] = PROTECT(Rf_ScalarReal(norm));
    unpack(c.P, grad, &values[2], &values[3]);
    PROTECT(values[2]);
    PROTECT(values[3]);
    values[4] = share;
    const char* names[] = {"stress", "norm", "conf", "size", "share"};
    SEXP out = engine::namedList(5, names, values);
    UNPROTECT(5);
    return out;
}

// list(conf, size, before, iterations, evaluations, status, stress, norm,
// share): the configuration after refine() with control = list(maxit,
// tol, memory), the stress of the start, and the stress of the result
// from one more pass (as tavrex_table_gradient() gives it).
SEXP tavrex_refine(SEXP shape, SEXP conf, SEXP size, SEXP centre, SEXP half,
                   SEXP control, SEXP threads)
{
    const Call c = readCall(shape, conf, size, centre, half, threads);
    const int maxit = engine::intElement(control, "maxit");
    const int m = engine::intElement(control, "memory");
    const double tol = engine::realElement(control, "tol");
    if (maxit < 0 || m < 1 || m > engine::kMaxMemory || !(tol >= 0.0))
        Rf_error("engine: invalid control of the refinement");
    for (std::size_t e = static_cast<std::size_t>(c.P.n) * c.P.p;
         e < engine::refineParams(c.P); e++)
        if (!(c.par[e] >= 0.0))
            Rf_error("engine: the sizes must not be negative");
    double* work = engine::doubles(engine::refineWork(c.P, m));
    const engine::RefineResult r =
        engine::refine(c.P, c.par, maxit, tol, m, c.threads, work,
                       checkInterrupt);
    SEXP share = PROTECT(Rf_allocVector(REALSXP, c.P.n));
    double norm = 0.0;
    const double stress = engine::refineStress(c.P, c.par, c.threads, nullptr,
                                               REAL(share), &norm, work);
    SEXP values[9];
    unpack(c.P, c.par, &values[0], &values[1]);
    PROTECT(values[0]);
    PROTECT(values[1]);
    values[2] = PROTECT(Rf_ScalarReal(r.before));
    values[3] = PROTECT(Rf_ScalarInteger(r.iterations));
    values[4] = PROTECT(Rf_ScalarInteger(r.evaluations));
    values[5] = PROTECT(Rf_ScalarInteger(r.status));
    values[6] = PROTECT(Rf_ScalarReal(stress));
    values[7] = PROTECT(Rf_ScalarReal(norm));
    values[8] = share;
    const char* names[] = {"conf", "size", "before", "iterations",
                           "evaluations", "status", "stress", "norm",
                           "share"};
    SEXP out = engine::namedList(9, names, values);
    UNPROTECT(9);
    return out;
}

}  // extern "C"
