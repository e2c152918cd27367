// L-BFGS-B on the normalized stress, the objective evaluated here rather
// than by an R function: R's own lbfgsb() (the routine behind optim()'s
// "L-BFGS-B") calls back into the engine directly. The values and the
// iterates are those of optim() with the same objective written in R, bit
// for bit: optim() divides by fnscale = 1 and multiplies by parscale = 1,
// which changes no bit.
//
// Everything is obtained from R_alloc or is an R vector, so an interrupt
// or an error raised inside lbfgsb() (a non-finite stress) leaves nothing
// behind.
#include <cstring>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Applic.h>

#include "engine/evaluate.h"
#include "engine/lbfgs_call.h"

namespace engine {

namespace {

// The normalized stress as L-BFGS-B's objective. One pass gives the stress
// and the gradient; L-BFGS-B asks for the function and then the gradient
// at the same point, so the gradient of that pass is kept for the second
// call. The normalized stress of every pass is the history, kept in an R
// vector (protected, grown by doubling). An interrupt is taken at every
// evaluation, and lbfgsb() stops with an error on a non-finite stress, as
// optim() does: the memory is R's, so nothing is left behind.
struct Objective {
    PairData d;
    std::size_t np;   // number of centre coordinates
    int npar;
    bool roots;
    int threads;
    double norm;
    double* scratch;
    int* first;
    double* at;       // the point of the last pass
    double* grad;     // its gradient, divided by norm
    double* lo;       // bounds for lbfgsb()
    double* up;
    int* nbd;
    SEXP history;     // the normalized stress of every pass, in order
    PROTECT_INDEX historyIndex;
    int count;
};

void checkInterrupt(void*)
{
    R_CheckUserInterrupt();
}

void pass(Objective* o, double* x)
{
    PairData at = o->d;
    at.X = x;
    at.size = x + o->np;
    double stress;
    evaluate(at, o->roots, o->threads, &stress, o->grad, o->scratch, o->first);
    for (int e = 0; e < o->npar; e++)
        o->grad[e] /= o->norm;
    std::memcpy(o->at, x, sizeof(double) * o->npar);
    appendHistory(&o->history, o->historyIndex, &o->count, stress / o->norm);
}

double value(int, double* x, void* ex)
{
    R_CheckUserInterrupt();
    Objective* o = static_cast<Objective*>(ex);
    pass(o, x);
    return REAL(o->history)[o->count - 1];
}

void gradient(int, double* x, double* g, void* ex)
{
    Objective* o = static_cast<Objective*>(ex);
    if (o->count == 0 || std::memcmp(x, o->at, sizeof(double) * o->npar) != 0)
        pass(o, x);
    std::memcpy(g, o->grad, sizeof(double) * o->npar);
}

double* doubles(std::size_t k)
{
    return reinterpret_cast<double*>(R_alloc(k, sizeof(double)));
}

}  // namespace

bool interruptPending()
{
    return R_ToplevelExec(checkInterrupt, nullptr) == FALSE;
}

void appendHistory(SEXP* history, PROTECT_INDEX index, int* count, double s)
{
    if (*count == XLENGTH(*history)) {
        SEXP more = Rf_allocVector(REALSXP, 2 * XLENGTH(*history));
        std::memcpy(REAL(more), REAL(*history), sizeof(double) * *count);
        REPROTECT(*history = more, index);
    }
    REAL(*history)[(*count)++] = s;
}

namespace {

// Buffers from R_alloc, the history protected (one PROTECT for the caller
// to release).
void objectiveInit(Objective* o, const PairData& d, int threads, double norm)
{
    o->d = d;
    o->np = static_cast<std::size_t>(d.n) * d.p;
    o->npar = static_cast<int>(gradientLength(d.n, d.p, d.model));
    o->roots = true;
    o->threads = threads;
    o->norm = norm;
    // scratch for the roots' squares and the gradient, whichever way
    o->scratch = doubles(scratchLength(d.n, d.p, d.model, true, true));
    o->first = reinterpret_cast<int*>(
        R_alloc(blockCount(d.n) + 1, sizeof(int)));
    o->at = doubles(o->npar);
    o->grad = doubles(o->npar);
    o->lo = doubles(o->npar);
    o->up = doubles(o->npar);
    o->nbd = reinterpret_cast<int*>(R_alloc(o->npar, sizeof(int)));
    PROTECT_WITH_INDEX(o->history = Rf_allocVector(REALSXP, 64),
                       &o->historyIndex);
    o->count = 0;
}

// L-BFGS-B from x (centres, then the sizes' roots or, with bounded, the
// sizes themselves bounded below by zero), overwriting x with the result.
// Returns lbfgsb()'s fail code; fmin and msg (60 chars) as it gives them.
int lbfgsFit(Objective* o, double* x, bool bounded, int maxit, double factr,
             int lmm, double* fmin, char* msg)
{
    o->roots = !bounded;
    o->count = 0;
    for (int e = 0; e < o->npar; e++) {
        bool size = static_cast<std::size_t>(e) >= o->np;
        o->lo[e] = bounded && size ? 0.0 : R_NegInf;
        o->up[e] = R_PosInf;
        o->nbd[e] = bounded && size ? 1 : 0;
    }
    int fail = 0, fncount = 0, grcount = 0;
    *fmin = 0.0;
    msg[0] = '\0';
    lbfgsb(o->npar, lmm, x, o->lo, o->up, o->nbd, fmin, value, gradient, &fail,
           o, factr, 0.0, &fncount, &grcount, maxit, msg, 0, 10);
    return fail;
}

}  // namespace

}  // namespace engine

extern "C" SEXP tavrex_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                             SEXP weight, SEXP scale, SEXP roots, SEXP threads,
                             SEXP control)
{
    engine::PairData d = engine::pairData(dims, par, lower, upper, weight,
                                          scale);
    // control = c(norm, maxit, factr, lmm, bounded): with bounded = 1 the
    // sizes are bounded below by 0, the centres are free
    const double* c = engine::realVector(control, 5, "control");
    engine::Objective o;
    engine::objectiveInit(&o, d, engine::intScalar(threads, "threads"), c[0]);
    bool bounded = c[4] != 0.0;
    if (bounded == (Rf_asLogical(roots) == TRUE))
        Rf_error("engine: 'roots' and the bound of 'control' disagree");

    SEXP x = PROTECT(Rf_allocVector(REALSXP, o.npar));
    std::memcpy(REAL(x), REAL(par), sizeof(double) * o.npar);
    double fmin;
    char msg[60];
    // lbfgsb() itself allocates from R_alloc: freed when the call ends
    int fail = engine::lbfgsFit(&o, REAL(x), bounded, static_cast<int>(c[1]),
                                c[2], static_cast<int>(c[3]), &fmin, msg);

    SEXP history = PROTECT(Rf_allocVector(REALSXP, o.count));
    std::memcpy(REAL(history), REAL(o.history), sizeof(double) * o.count);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SET_VECTOR_ELT(out, 0, x);
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(fmin));
    SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(fail));
    SET_VECTOR_ELT(out, 3, Rf_mkString(msg));
    SET_VECTOR_ELT(out, 4, history);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    const char* nm[] = {"par", "value", "convergence", "message", "history"};
    for (int k = 0; k < 5; k++)
        SET_STRING_ELT(names, k, Rf_mkChar(nm[k]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(5);  // with the history of the objective
    return out;
}
