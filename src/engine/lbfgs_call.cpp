// L-BFGS-B on the normalized stress of a model (one configuration, nested
// levels, several sources), the objective evaluated here rather than by an
// R function: R's own lbfgsb() (the routine behind optim()'s "L-BFGS-B")
// calls back into the engine directly. The values and the
// iterates are those of optim() with the same objective written in R, bit
// for bit: optim() divides by fnscale = 1 and multiplies by parscale = 1,
// which changes no bit.
//
// Everything is obtained from R_alloc or is an R vector, so an interrupt
// or an error raised inside lbfgsb() (a non-finite stress) leaves nothing
// behind; the pool whose threads run the evaluations' blocks is stopped
// and deleted on every way out (withCleanup()).
#include <cstring>
#include <new>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Applic.h>

#include "engine/call_glue.h"
#include "engine/search_call.h"
#include "engine/threads.h"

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
    const SearchModel* m;
    int npar;
    bool roots;
    double norm;
    double* at;       // the point of the last pass
    double* grad;     // its gradient, divided by norm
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
    const double stress = o->m->stress(o->m->ctx, x, o->roots, o->grad);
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

}  // namespace

double* doubles(std::size_t k)
{
    return reinterpret_cast<double*>(R_alloc(k > 0 ? k : 1, sizeof(double)));
}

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

SEXP withCleanup(SEXP (*body)(void*), void* data, bool (*acquire)(void*),
                 void (*release)(void*))
{
    struct Cleanup {
        void (*release)(void*);
        void* data;
    } c{release, data};
    SEXP token = PROTECT(R_MakeUnwindCont());
    if (!acquire(data)) {
        release(data);
        Rf_error("engine: out of memory");
    }
    SEXP out = R_UnwindProtect(
        body, data,
        [](void* d, Rboolean) {
            Cleanup* k = static_cast<Cleanup*>(d);
            k->release(k->data);
        },
        &c, token);
    UNPROTECT(1);
    return out;
}

namespace {

// What lbfgsBody() reads, and the pool of its evaluations.
struct LbfgsCall {
    const SearchModel* m;
    SEXP par;
    bool bounded;
    double norm;
    int maxit;
    double factr;
    int lmm;
    int threads;
    Pool* pool;
    Pool* previous;
};

SEXP lbfgsBody(void* data)
{
    const LbfgsCall& a = *static_cast<LbfgsCall*>(data);
    const SearchModel& m = *a.m;
    SEXP par = a.par;
    const bool bounded = a.bounded;
    const double norm = a.norm;
    const int maxit = a.maxit, lmm = a.lmm;
    const double factr = a.factr;
    const int npar = m.npar;
    const double* x0 = realVector(par, npar, "par");
    Objective o;
    o.m = &m;
    o.npar = npar;
    o.roots = !bounded;
    o.norm = norm;
    o.at = doubles(npar);
    o.grad = doubles(npar);
    PROTECT_WITH_INDEX(o.history = Rf_allocVector(REALSXP, 64),
                       &o.historyIndex);
    o.count = 0;
    // the free parameters unbounded; the rest bounded below by zero, or
    // free too when they are roots
    double* lo = doubles(npar);
    double* up = doubles(npar);
    int* nbd = reinterpret_cast<int*>(R_alloc(npar, sizeof(int)));
    for (int e = 0; e < npar; e++) {
        const bool size = e >= m.nfree;
        lo[e] = bounded && size ? 0.0 : R_NegInf;
        up[e] = R_PosInf;
        nbd[e] = bounded && size ? 1 : 0;
    }

    SEXP x = PROTECT(Rf_allocVector(REALSXP, npar));
    std::memcpy(REAL(x), x0, sizeof(double) * npar);
    int fail = 0, fncount = 0, grcount = 0;
    double fmin = 0.0;
    char msg[60];
    msg[0] = '\0';
    // lbfgsb() itself allocates from R_alloc: freed when the call ends
    lbfgsb(npar, lmm, REAL(x), lo, up, nbd, &fmin, value, gradient, &fail, &o,
           factr, 0.0, &fncount, &grcount, maxit, msg, 0, 10);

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

}  // namespace

SEXP lbfgsCall(const SearchModel& m, SEXP par, bool bounded, double norm,
               int maxit, double factr, int lmm, int threads)
{
    LbfgsCall a{&m, par, bounded, norm, maxit, factr, lmm, threads, nullptr,
                nullptr};
    return withCleanup(
        lbfgsBody, &a,
        [](void* data) {
            LbfgsCall* c = static_cast<LbfgsCall*>(data);
            c->pool = new (std::nothrow) Pool(c->threads);
            if (c->pool)
                c->previous = Pool::makeCurrent(c->pool);
            return c->pool != nullptr;
        },
        [](void* data) {
            LbfgsCall* c = static_cast<LbfgsCall*>(data);
            if (c->pool) {
                Pool::makeCurrent(c->previous);
                delete c->pool;
            }
            c->pool = nullptr;
        });
}

}  // namespace engine

extern "C" SEXP tavrex_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                             SEXP weight, SEXP scale, SEXP roots, SEXP threads,
                             SEXP control)
{
    // with control$bounded the sizes are bounded below by 0, the centres
    // are free
    const engine::LbfgsControl c = engine::lbfgsControl(control);
    if (c.bounded == (Rf_asLogical(roots) == TRUE))
        Rf_error("engine: 'roots' and the bound of 'control' disagree");
    engine::IntervalModel m;
    const int nthreads = engine::intScalar(threads, "threads");
    const engine::SearchModel model = engine::intervalModel(
        &m, engine::pairData(dims, par, lower, upper, weight, scale,
                             engine::kNeedPar | engine::kNeedDiss),
        nthreads);
    return engine::lbfgsCall(model, par, c.bounded, c.norm, c.maxit, c.factr,
                             c.lmm, nthreads);
}
