// What the engine's .Call entry points share: the checks of their
// arguments and the problem of a call, memory, interrupts and histories,
// the interval model, and one L-BFGS-B fit of any model; and the entry
// points of one L-BFGS-B fit and of the default strategy's batch.
#ifndef TAVREX_ENGINE_LBFGS_CALL_H
#define TAVREX_ENGINE_LBFGS_CALL_H

#include <Rinternals.h>

#include "engine/pass.h"
#include "engine/search.h"

namespace engine {

int intScalar(SEXP x, const char* what);
const double* realVector(SEXP x, R_xlen_t len, const char* what);

// The problem of a call: n, p and model from `dims` = c(n, p, model),
// centres and sizes from par = c(X, sizes), the dissimilarities and the
// weights (NULL for weight 1); lower = NULL when only distances are wanted.
PairData pairData(SEXP dims, SEXP par, SEXP lower, SEXP upper, SEXP weight,
                  SEXP scale);

// k doubles from R_alloc (freed when the .Call returns).
double* doubles(std::size_t k);

// True when the user asked to stop; the interrupt is taken here, so the
// caller goes on to return normally and signals it itself.
bool interruptPending();

// The normalized stress of the pass into history (an R vector protected
// at `index`, grown by doubling), count entries so far.
void appendHistory(SEXP* history, PROTECT_INDEX index, int* count, double s);

// The interval model, one configuration of boxes or spheres (centres, then
// sizes), as the batch and L-BFGS-B see it: intervalModel() fills m's
// buffers from R_alloc and returns the model reading it.
struct IntervalModel {
    PairData d;
    int threads;
    double* scratch;  // scratchLength(n, p, model, true, true)
    int* first;       // blockCount(n) + 1
    double* mean;     // p
};
SearchModel intervalModel(IntervalModel* m, const PairData& d, int threads);

// Another context of a model's problem with buffers of its own (from
// R_alloc), for a thread that fits beside the calling one.
typedef void* (*ModelClone)(void* ctx);
void* cloneIntervalModel(void* ctx);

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
