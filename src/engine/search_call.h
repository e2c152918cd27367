// The batch's bridge to R (search_call.cpp): L-BFGS for the fits, R's
// generator for the moves, the histories as R vectors, and the result as
// the list the R side reads (fit_search.R). Each model's .Call entry
// builds its SearchModel and hands it here.
#ifndef TAVREX_ENGINE_SEARCH_CALL_H
#define TAVREX_ENGINE_SEARCH_CALL_H

#include <Rinternals.h>

#include "engine/pass.h"
#include "engine/search.h"

namespace engine {

// The interval model, one configuration of boxes or spheres (centres, then
// sizes), as the batch and L-BFGS-B see it: intervalModel() (defined in
// search_call.cpp) fills m's buffers from R_alloc and returns the model
// reading it; cloneIntervalModel() gives another thread its own buffers.
struct IntervalModel {
    PairData d;
    int threads;
    double* scratch;  // scratchLength(n, p, model, true, true)
    int* first;       // blockCount(n) + 1
    double* mean;     // p
};
SearchModel intervalModel(IntervalModel* m, const PairData& d, int threads);
void* cloneIntervalModel(void* ctx);

}  // namespace engine

// The batch for `model` of n objects from `starts` (npar x k, one start a
// column, sizes as sizes), with the control list of tavrex_search and the
// spreads of the moves (`shake`), its fits on up to `threads` threads of
// one pool; clone gives each thread's model its buffers (null: one thread
// fits). Memory comes from R_alloc, once per call, or is the call's own,
// freed on every way out.
SEXP searchCall(const engine::SearchModel& model, engine::ModelClone clone,
                int n, int threads, SEXP starts, SEXP control, SEXP shake);

#endif
