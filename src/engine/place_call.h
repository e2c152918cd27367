// The .Call entry points of placement and of the stress against the data
// table; see place_call.cpp.
#ifndef TAVREX_ENGINE_PLACE_CALL_H
#define TAVREX_ENGINE_PLACE_CALL_H

#include <Rinternals.h>

extern "C" SEXP tavrex_place(SEXP shape, SEXP X, SEXP size, SEXP lower,
                             SEXP upper, SEXP weight, SEXP threads,
                             SEXP control);
extern "C" SEXP tavrex_cross_diss(SEXP centreA, SEXP halfA, SEXP centreB,
                                  SEXP halfB);
extern "C" SEXP tavrex_table_stress(SEXP shape, SEXP conf, SEXP size,
                                    SEXP centre, SEXP half, SEXP pairs,
                                    SEXP threads);

#endif
