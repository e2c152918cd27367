// What the engine's .Call entry points share: the checks of their
// arguments and the problem of a call, interrupts and histories; and the
// entry points of one L-BFGS-B fit and of the default strategy's batch.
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
