// What the engine's .Call entry points share: the checks of their
// arguments and the problem of a call; L-BFGS-B over the engine's pass; and
// the entry points of one fit and of the default strategy's batch.
#ifndef TAVREX_ENGINE_LBFGS_CALL_H
#define TAVREX_ENGINE_LBFGS_CALL_H

#include <Rinternals.h>

#include "engine/pass.h"

namespace engine {

int intScalar(SEXP x, const char* what);
const double* realVector(SEXP x, R_xlen_t len, const char* what);

// The problem of a call: n, p and model from `dims` = c(n, p, model),
// centres and sizes from par = c(X, sizes), the dissimilarities and the
// weights (NULL for weight 1); lower = NULL when only distances are wanted.
PairData pairData(SEXP dims, SEXP par, SEXP lower, SEXP upper, SEXP weight,
                  SEXP scale);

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

// Buffers from R_alloc, the history protected (one PROTECT for the caller
// to release).
void objectiveInit(Objective* o, const PairData& d, int threads, double norm);

// L-BFGS-B from x (centres, then the sizes' roots or, with bounded, the
// sizes themselves bounded below by zero), overwriting x with the result.
// The history starts afresh. Returns lbfgsb()'s fail code; fmin and msg
// (60 chars) as lbfgsb() gives them.
int lbfgsFit(Objective* o, double* x, bool bounded, int maxit, double factr,
             int lmm, double* fmin, char* msg);

// True when the user asked to stop; the interrupt is taken here, so the
// caller goes on to return normally and signals it itself.
bool interruptPending();

// The normalized stress of the pass into history (an R vector protected
// at `index`, grown by doubling), count entries so far.
void appendHistory(SEXP* history, PROTECT_INDEX index, int* count, double s);

}  // namespace engine

// L-BFGS-B from par = c(centres, sizes or their roots) on the stress
// divided by control[0]; see lbfgs_call.cpp.
extern "C" SEXP tavrex_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                             SEXP weight, SEXP scale, SEXP roots, SEXP threads,
                             SEXP control);

// The default strategy's batch of starts and search; see search_call.cpp.
extern "C" SEXP tavrex_search(SEXP dims, SEXP starts, SEXP lower, SEXP upper,
                              SEXP weight, SEXP scale, SEXP threads,
                              SEXP control, SEXP shake);

#endif
