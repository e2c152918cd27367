// What the engine's .Call entry points share: the checks of their
// arguments and the problem of a call; and the L-BFGS-B entry point.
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

}  // namespace engine

// L-BFGS-B from par = c(centres, sizes or their roots) on the stress
// divided by control[0]; see lbfgs_call.cpp.
extern "C" SEXP tavrex_lbfgs(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                             SEXP weight, SEXP scale, SEXP roots, SEXP threads,
                             SEXP control);

#endif
