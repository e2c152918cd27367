// The .Call entry points of the refinement over every pair of a table
// (refine.h). R/refine.R checks the arguments; the checks here keep a
// wrong call from reading out of bounds. The configuration arrives by
// columns, as R holds it, and is taken to rows here and back.
//
// Under a plan of future workers the L-BFGS runs here and each of its
// evaluations calls back into R (R/refine.R), which sends the groups of
// pairs to the workers (tavrex_refine_groups() there) and returns their
// buffers; refineAdd() adds them in group order, as one process does. An
// error in R, or an interrupt, leaves by a jump from the callback: all
// memory here is R_alloc's, and the fit on the R side is not touched.
#include <climits>
#include <cstddef>

#include <R.h>
#include <Rinternals.h>

#include "engine/call_glue.h"
#include "engine/refine.h"
#include "engine/refine_call.h"
#include "engine/table_diss.h"
#include "engine/threads.h"

namespace {

using engine::byColumns;
using engine::byRows;
using engine::realMatrix;

// The problem of a call, its parameters by rows in par (R_alloc). With
// n > 0 the arguments hold the last rows of n objects only (P.first on).
struct Call {
    engine::RefineProblem P;
    double* par;
    int threads;
};

Call readCall(SEXP shape, SEXP conf, SEXP size, SEXP centre, SEXP half,
              SEXP threads, int n = 0)
{
    const bool sphere = engine::sphereShape(shape);
    const double* x = realMatrix(conf, -1, -1, "conf");
    const int held = Rf_nrows(conf), p = Rf_ncols(conf);
    if (n <= 0)
        n = held;
    if (n < 2 || p < 1 || held < 1 || held > n)
        Rf_error("engine: 'conf' must have two rows and a column at least");
    const double* sz = sphere ? engine::realVector(size, held, "size")
                              : realMatrix(size, held, p, "size");
    const double* c = realMatrix(centre, held, -1, "centre");
    const int q = Rf_ncols(centre);
    const double* h = realMatrix(half, held, q, "half");
    if (static_cast<double>(n) * (p + (sphere ? 1 : p)) > INT_MAX)
        Rf_error("engine: too many objects to refine");
    Call call;
    call.P.n = n;
    call.P.p = p;
    call.P.q = q;
    call.P.sphere = sphere;
    call.P.first = n - held;
    const int ns = engine::refineSizes(call.P);
    const std::size_t hh = held;
    double* tc = engine::doubles(hh * q);
    double* th = engine::doubles(hh * q);
    byRows(held, q, c, tc);
    byRows(held, q, h, th);
    call.P.centre = tc;
    call.P.half = th;
    call.par = engine::doubles(engine::refineParams(call.P));
    byRows(held, p, x, call.par);
    byRows(held, ns, sz, call.par + hh * p);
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

// The stress of a configuration from the groups R's function `evaluate`
// computes (in workers): evaluate(conf, size, gradient) returns, for every
// group in order, list(sums, buf) as tavrex_refine_groups() gives them.
struct Remote {
    const engine::RefineProblem* P;
    SEXP evaluate;
    SEXP tick;           // function() after every iteration, or NULL
    const double** buf;  // per group, into the protected result
    int* from;           // per group, its first row
    double* sums;        // two per block
};

double remoteStress(const Remote& r, const double* par, double* grad,
                    double* share, double* norm)
{
    const engine::RefineProblem& P = *r.P;
    SEXP conf, size;
    unpack(P, par, &conf, &size);
    PROTECT(conf);
    PROTECT(size);
    SEXP want = PROTECT(Rf_ScalarLogical(grad != nullptr));
    SEXP call = PROTECT(Rf_lang4(r.evaluate, conf, size, want));
    SEXP res = PROTECT(Rf_eval(call, R_GlobalEnv));
    const int G = engine::refineGroups(P.n);
    const std::size_t width = engine::refineWidth(P);
    if (TYPEOF(res) != VECSXP || XLENGTH(res) != G)
        Rf_error("engine: the groups' results must be a list of %d", G);
    for (int g = 0; g < G; g++) {
        SEXP e = VECTOR_ELT(res, g);
        const int b0 = engine::refineGroupStart(P.n, g);
        const int b1 = engine::refineGroupStart(P.n, g + 1);
        r.from[g] = engine::refineGroupRow(P.n, g);
        if (TYPEOF(e) != VECSXP || XLENGTH(e) != 2)
            Rf_error("engine: a group's result must be list(sums, buf)");
        const double* s = engine::realVector(VECTOR_ELT(e, 0), 2 * (b1 - b0),
                                             "sums");
        r.buf[g] = engine::realVector(
            VECTOR_ELT(e, 1),
            static_cast<R_xlen_t>(P.n - r.from[g]) * width, "buf");
        for (int k = 0; k < 2 * (b1 - b0); k++)
            r.sums[2 * b0 + k] = s[k];
    }
    const double f =
        engine::refineAdd(P, r.buf, r.from, r.sums, grad, share, norm);
    UNPROTECT(5);
    return f;
}

double remoteGradient(void* ctx, const double* par, double* grad)
{
    return remoteStress(*static_cast<Remote*>(ctx), par, grad, nullptr,
                        nullptr);
}

void remoteTick(void* ctx)
{
    SEXP tick = static_cast<Remote*>(ctx)->tick;
    if (tick != R_NilValue) {
        SEXP call = PROTECT(Rf_lang1(tick));
        Rf_eval(call, R_GlobalEnv);
        UNPROTECT(1);
    }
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

// The first row of each group of n objects and n after them (G + 1
// values): group g needs the rows from its own on.
SEXP tavrex_refine_layout(SEXP n)
{
    const int nn = engine::intScalar(n, "n");
    if (nn < 2)
        Rf_error("engine: 'n' must be 2 at least");
    const int G = engine::refineGroups(nn);
    SEXP out = PROTECT(Rf_allocVector(INTSXP, G + 1));
    for (int g = 0; g <= G; g++)
        INTEGER(out)[g] = engine::refineGroupRow(nn, g);
    UNPROTECT(1);
    return out;
}

// Groups from .. to - 1 of the pairs of n objects (control = list(n, from,
// to, gradient)) from the rows the first of them needs (conf, size, centre
// and half hold the last rows only, from the group's first row on): for
// each, list(sums, buf): the stress and sum l^2 + u^2 of each of its
// blocks, and its buffer from its own first row on (refineGroup()), the
// gradient in it with `gradient`.
SEXP tavrex_refine_groups(SEXP shape, SEXP conf, SEXP size, SEXP centre,
                          SEXP half, SEXP control, SEXP threads)
{
    const int n = engine::intElement(control, "n");
    const int from = engine::intElement(control, "from");
    const int to = engine::intElement(control, "to");
    const int gradient = engine::intElement(control, "gradient");
    if (n < 2 || from < 0 || to <= from || to > engine::refineGroups(n))
        Rf_error("engine: invalid groups of the refinement");
    const Call c = readCall(shape, conf, size, centre, half, threads, n);
    if (c.P.first != engine::refineGroupRow(n, from))
        Rf_error("engine: 'conf' must hold the rows from the first group's on");
    const std::size_t width = engine::refineWidth(c.P);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, to - from));
    for (int g = from; g < to; g++) {
        const int b0 = engine::refineGroupStart(n, g);
        const int b1 = engine::refineGroupStart(n, g + 1);
        const int row = engine::refineGroupRow(n, g);
        SEXP e = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(e, 0, Rf_allocVector(REALSXP, 2 * (b1 - b0)));
        SET_VECTOR_ELT(e, 1, Rf_allocVector(
                                 REALSXP, static_cast<R_xlen_t>(n - row) * width));
        SET_VECTOR_ELT(out, g - from, e);
        UNPROTECT(1);
    }
    // the vectors' memory taken here: the threads do not call R
    double** bufs = reinterpret_cast<double**>(R_alloc(to - from, sizeof(double*)));
    double** sums = reinterpret_cast<double**>(R_alloc(to - from, sizeof(double*)));
    for (int k = 0; k < to - from; k++) {
        sums[k] = REAL(VECTOR_ELT(VECTOR_ELT(out, k), 0));
        bufs[k] = REAL(VECTOR_ELT(VECTOR_ELT(out, k), 1));
    }
    engine::runBlocks(to - from, c.threads, [&](int k) {
        engine::refineGroup(c.P, c.par, from + k, gradient != 0, true, bufs[k],
                            engine::refineGroupRow(n, from + k), sums[k]);
    });
    UNPROTECT(1);
    return out;
}

// list(conf, size, before, iterations, evaluations, status, stress, norm,
// share): the configuration after refine() with control = list(maxit,
// tol, memory), the stress of the start, and the stress of the result
// from one more pass (as tavrex_table_gradient() gives it). evaluate:
// NULL for the passes in this process, or R's function that computes the
// groups elsewhere (Remote); tick: NULL, or a function called after every
// iteration.
SEXP tavrex_refine(SEXP shape, SEXP conf, SEXP size, SEXP centre, SEXP half,
                   SEXP control, SEXP threads, SEXP evaluate, SEXP tick)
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
    const bool outside = evaluate != R_NilValue;
    if ((outside && !Rf_isFunction(evaluate)) ||
        (tick != R_NilValue && !Rf_isFunction(tick)))
        Rf_error("engine: 'evaluate' and 'tick' must be functions or NULL");
    const int G = engine::refineGroups(c.P.n);
    Remote remote{&c.P, evaluate, tick,
                  static_cast<const double**>(
                      static_cast<void*>(R_alloc(G, sizeof(double*)))),
                  reinterpret_cast<int*>(R_alloc(G, sizeof(int))),
                  engine::doubles(2 * static_cast<std::size_t>(
                                          engine::refineBlocks(c.P.n)))};
    engine::RefineHooks hooks;
    hooks.poll = checkInterrupt;
    hooks.step = remoteTick;
    hooks.ctx = &remote;
    if (outside)
        hooks.stress = remoteGradient;
    double* work = engine::doubles(engine::refineWork(c.P, m, outside));
    const engine::RefineResult r =
        engine::refine(c.P, c.par, maxit, tol, m, c.threads, work, hooks);
    SEXP share = PROTECT(Rf_allocVector(REALSXP, c.P.n));
    double norm = 0.0;
    const double stress =
        outside ? remoteStress(remote, c.par, nullptr, REAL(share), &norm)
                : engine::refineStress(c.P, c.par, c.threads, nullptr,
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
