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
// Entry k (0-based) of a control vector c, an integer from lo to hi.
int controlInt(const double* c, int k, int lo, int hi, const char* what);
// The longest memory of L-BFGS a control vector may ask for.
constexpr int kMaxMemory = 1000;

// The problem of a call: n, p and model from `dims` = c(n, p, model),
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

// R's lbfgsb() from par on the stress of the model divided by norm: the
// parameters from m.nfree on are the square roots of the sizes or, with
// bounded, the sizes themselves bounded below by zero. Returns list(par,
// value, convergence, message, history), the history the normalized
// stress of every pass.
SEXP lbfgsCall(const SearchModel& m, SEXP par, bool bounded, double norm,
               int maxit, double factr, int lmm);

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
