// L-BFGS-B on the normalized stress, the objective evaluated here rather
// than by an R function: R's own lbfgsb() (the routine behind optim()'s
// "L-BFGS-B") calls back into the engine directly. It asks for the
// function and then the gradient at the same point; one pass gives both,
// and the gradient is kept for the second call. The values and the
// iterates are those of optim() with the same objective written in R, bit
// for bit: optim() divides by fnscale = 1 and multiplies by parscale = 1,
// which changes no bit.
//
// Everything is obtained from R_alloc, so an interrupt or an error raised
// inside lbfgsb() (a non-finite stress) leaves nothing behind.
#include <cstring>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Applic.h>

#include "engine/evaluate.h"
#include "engine/lbfgs_call.h"

namespace {

struct Objective {
    engine::PairData d;
    std::size_t np;   // number of centre coordinates
    bool roots;
    int threads;
    double norm;
    double* scratch;
    int* first;
    int npar;
    double* at;       // the point of the last pass
    double* grad;     // its gradient, divided by norm
    double* history;  // the normalized stress of every pass, in order
    int count, capacity;
};

void pass(Objective* o, double* x)
{
    o->d.X = x;
    o->d.size = x + o->np;
    double stress;
    engine::evaluate(o->d, o->roots, o->threads, &stress, o->grad, o->scratch,
                     o->first);
    for (int e = 0; e < o->npar; e++)
        o->grad[e] /= o->norm;
    std::memcpy(o->at, x, sizeof(double) * o->npar);
    if (o->count == o->capacity) {
        double* more = reinterpret_cast<double*>(
            R_alloc(2 * static_cast<std::size_t>(o->capacity), sizeof(double)));
        std::memcpy(more, o->history, sizeof(double) * o->count);
        o->history = more;
        o->capacity *= 2;
    }
    o->history[o->count++] = stress / o->norm;
}

double value(int, double* x, void* ex)
{
    R_CheckUserInterrupt();
    Objective* o = static_cast<Objective*>(ex);
    pass(o, x);
    return o->history[o->count - 1];
}

void gradient(int, double* x, double* g, void* ex)
{
    Objective* o = static_cast<Objective*>(ex);
    if (o->count == 0 || std::memcmp(x, o->at, sizeof(double) * o->npar) != 0)
        pass(o, x);
    std::memcpy(g, o->grad, sizeof(double) * o->npar);
}

}  // namespace

extern "C" SEXP tavrex_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                             SEXP weight, SEXP scale, SEXP roots, SEXP threads,
                             SEXP control)
{
    Objective o;
    o.d = engine::pairData(dims, par, lower, upper, weight, scale);
    o.np = static_cast<std::size_t>(o.d.n) * o.d.p;
    o.roots = Rf_asLogical(roots) == TRUE;
    o.threads = engine::intScalar(threads, "threads");
    o.npar = static_cast<int>(engine::gradientLength(o.d.n, o.d.p, o.d.model));
    // control = c(norm, maxit, factr, lmm, bounded): with bounded = 1 the
    // sizes are bounded below by 0, the centres are free
    const double* c = engine::realVector(control, 5, "control");
    o.norm = c[0];
    int maxit = static_cast<int>(c[1]);
    double factr = c[2];
    int lmm = static_cast<int>(c[3]);
    bool bounded = c[4] != 0.0;

    o.scratch = reinterpret_cast<double*>(R_alloc(
        engine::scratchLength(o.d.n, o.d.p, o.d.model, o.roots, true),
        sizeof(double)));
    o.first = reinterpret_cast<int*>(
        R_alloc(engine::blockCount(o.d.n) + 1, sizeof(int)));
    o.at = reinterpret_cast<double*>(R_alloc(o.npar, sizeof(double)));
    o.grad = reinterpret_cast<double*>(R_alloc(o.npar, sizeof(double)));
    o.capacity = 64;
    o.count = 0;
    o.history = reinterpret_cast<double*>(R_alloc(o.capacity, sizeof(double)));
    double* lo = reinterpret_cast<double*>(R_alloc(o.npar, sizeof(double)));
    double* up = reinterpret_cast<double*>(R_alloc(o.npar, sizeof(double)));
    int* nbd = reinterpret_cast<int*>(R_alloc(o.npar, sizeof(int)));
    for (int e = 0; e < o.npar; e++) {
        bool size = static_cast<std::size_t>(e) >= o.np;
        lo[e] = bounded && size ? 0.0 : R_NegInf;
        up[e] = R_PosInf;
        nbd[e] = bounded && size ? 1 : 0;
    }

    SEXP x = PROTECT(Rf_allocVector(REALSXP, o.npar));
    std::memcpy(REAL(x), REAL(par), sizeof(double) * o.npar);
    double fmin = 0.0;
    int fail = 0, fncount = 0, grcount = 0;
    char msg[60];
    msg[0] = '\0';
    lbfgsb(o.npar, lmm, REAL(x), lo, up, nbd, &fmin, value, gradient, &fail,
           &o, factr, 0.0, &fncount, &grcount, maxit, msg, 0, 10);

    SEXP history = PROTECT(Rf_allocVector(REALSXP, o.count));
    std::memcpy(REAL(history), o.history, sizeof(double) * o.count);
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
    UNPROTECT(4);
    return out;
}
