// The .Call glue of the engine: what its entry points share. The R side
// (R/engine.R, the one R file that calls the engine) passes the sizes of a
// problem and the settings of a fit as named lists, read here by name
// (engine_call.cpp parses them); the checks of the other arguments, the
// problem of a call, memory, interrupts and histories; one L-BFGS-B fit of
// any model (lbfgs_call.cpp); and the entry points of one L-BFGS-B fit and
// of the default strategy's batch of the interval model.
#ifndef TAVREX_ENGINE_CALL_GLUE_H
#define TAVREX_ENGINE_CALL_GLUE_H

#include <Rinternals.h>

#include "engine/pass.h"
#include "engine/search.h"

namespace engine {

int intScalar(SEXP x, const char* what);
const double* realVector(SEXP x, R_xlen_t len, const char* what);

// The element `name` of the named list x, as one integer or one double (an
// error naming it when it is missing or not one number).
int intElement(SEXP x, const char* name);
double realElement(SEXP x, const char* name);

// The sizes of a problem from the list dims = list(n, p, shape): the shape
// is the code of enum Model (pass.h), which the R table SHAPES
// (R/shapes.R) mirrors.
struct Sizes {
    int n;
    int p;
    Model model;
};
Sizes problemSizes(SEXP dims);

// The settings of one L-BFGS-B fit, from list(norm, maxit, factr, lmm,
// bounded): the stress is divided by norm; with bounded the sizes are
// bounded below by zero, else their square roots are free.
struct LbfgsControl {
    double norm;
    int maxit;
    double factr;
    int lmm;
    bool bounded;
};
LbfgsControl lbfgsControl(SEXP control);

// The settings of the default strategy's batch, from the list of
// searchBatch() (R/fit_search.R): the normalisation, the fits' settings
// and the search's (SearchControl, search.h), by their names there.
struct BatchControl {
    double norm;
    double tol;        // the fits' relative decrease (the R side's eps)
    int memory;        // pairs kept by L-BFGS
    double rootFloor;  // smallest root of a size at a fit's start
    SearchControl search;
};
BatchControl batchControl(SEXP control);

// The longest memory of L-BFGS a fit's settings may ask for.
constexpr int kMaxMemory = 1000;

// The problem of a call: n, p and model from `dims` = list(n, p, shape),
// centres and sizes from par = c(X, sizes), the dissimilarities and the
// weights (NULL for weight 1). `need` says which of par and lower the call
// must have: without kNeedPar a NULL par leaves the configuration unset (a
// batch's starts come later), without kNeedDiss a NULL lower asks for
// distances only.
enum { kNeedPar = 1, kNeedDiss = 2 };
PairData pairData(SEXP dims, SEXP par, SEXP lower, SEXP upper, SEXP weight,
                  SEXP scale, int need);

// k doubles from R_alloc (freed when the .Call returns).
double* doubles(std::size_t k);

// True when the user asked to stop; the interrupt is taken here, so the
// caller goes on to return normally and signals it itself.
bool interruptPending();

// The normalized stress of the pass into history (an R vector protected
// at `index`, grown by doubling), count entries so far.
void appendHistory(SEXP* history, PROTECT_INDEX index, int* count, double s);

// Another context of a model's problem with buffers of its own (from
// R_alloc), for a thread that fits beside the calling one.
typedef void* (*ModelClone)(void* ctx);

// body(data) such that release(data) is called on every way out of it, an
// R error or an interrupt included; acquire(data) before, which returns
// false when out of memory (then release(data) and an R error).
SEXP withCleanup(SEXP (*body)(void*), void* data, bool (*acquire)(void*),
                 void (*release)(void*));

// R's lbfgsb() from par on the stress of the model divided by norm: the
// parameters from m.nfree on are the square roots of the sizes or, with
// bounded, the sizes themselves bounded below by zero. Returns list(par,
// value, convergence, message, history), the history the normalized
// stress of every pass.
// Its evaluations run their blocks on one pool of `threads` threads.
SEXP lbfgsCall(const SearchModel& m, SEXP par, bool bounded, double norm,
               int maxit, double factr, int lmm, int threads);

// The shape code of a .Call argument: true for spheres, false for boxes,
// an R error for any other code.
inline bool sphereShape(SEXP shape)
{
    const int code = intScalar(shape, "shape");
    if (code != kBox && code != kSphere)
        Rf_error("engine: invalid shape");
    return code == kSphere;
}

// A double matrix of `rows` rows (any when rows < 0) and `cols` columns
// (any when cols < 0).
inline const double* realMatrix(SEXP x, int rows, int cols, const char* what)
{
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) ||
        (rows >= 0 && Rf_nrows(x) != rows) || (cols >= 0 && Rf_ncols(x) != cols))
        Rf_error("engine: '%s' must be a double matrix of the right size", what);
    return REAL(x);
}

// A list of `count` values named by `names` (the values protected by the
// caller).
inline SEXP namedList(int count, const char** names, SEXP* values)
{
    SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, count));
    for (int i = 0; i < count; i++) {
        SET_VECTOR_ELT(out, i, values[i]);
        SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
}

}  // namespace engine

// L-BFGS-B from par = c(centres, sizes or their roots) on the stress
// divided by control$norm; see lbfgs_call.cpp.
extern "C" SEXP tavrex_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                             SEXP weight, SEXP scale, SEXP roots, SEXP threads,
                             SEXP control);

// The default strategy's batch of starts and search; see search_call.cpp.
extern "C" SEXP tavrex_search(SEXP dims, SEXP starts, SEXP lower, SEXP upper,
                              SEXP weight, SEXP scale, SEXP threads,
                              SEXP control, SEXP shake);

#endif
