// The .Call entry points of the fits of several sources; see
// sources_call.cpp.
#ifndef TAVREX_ENGINE_SOURCES_CALL_H
#define TAVREX_ENGINE_SOURCES_CALL_H

#include <Rinternals.h>

// Three routines R can call on the same several-source problem, which each receives as dims, the
// per-source lists lower, upper and weight, the scale and a thread count.
extern "C" SEXP tavrex_sources_stress(SEXP dims, SEXP par, SEXP lower,
                                      SEXP upper, SEXP weight, SEXP scale,
                                      SEXP roots, SEXP gradient, SEXP threads);
// Has no roots flag, unlike the stress entry: zero lower bounds keep the sizes and weights
// nonnegative.
extern "C" SEXP tavrex_sources_lbfgs(SEXP dims, SEXP par, SEXP lower,
                                     SEXP upper, SEXP weight, SEXP scale,
                                     SEXP threads, SEXP control);
extern "C" SEXP tavrex_search_sources(SEXP dims, SEXP starts, SEXP lower,
                                      SEXP upper, SEXP weight, SEXP scale,
                                      SEXP threads, SEXP control, SEXP shake);

#endif
