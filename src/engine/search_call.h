// The batch's bridge to R (search_call.cpp): L-BFGS for the fits, R's
// generator for the moves, the histories as R vectors, and the result as
// the list the R side reads (fit_search.R). Each model's .Call entry
// builds its SearchModel and hands it here.
#ifndef TAVREX_ENGINE_SEARCH_CALL_H
#define TAVREX_ENGINE_SEARCH_CALL_H

#include <Rinternals.h>

#include "engine/search.h"

// The batch for `model` of n objects from `starts` (npar x k, one start a
// column, sizes as sizes), with the control vector of tavrex_search and
// the spreads of the moves (`shake`), its fits on up to `threads` threads
// of one pool; clone gives each thread's model its buffers (null: one
// thread fits). Memory comes from R_alloc, once per call, or is the
// call's own, freed on every way out.
SEXP searchCall(const engine::SearchModel& model, engine::ModelClone clone,
                int n, int threads, SEXP starts, SEXP control, SEXP shake);

#endif
