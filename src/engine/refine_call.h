// The .Call entry points of the refinement over every pair of a table
// (refine.h).
#ifndef TAVREX_ENGINE_REFINE_CALL_H
#define TAVREX_ENGINE_REFINE_CALL_H

#include <Rinternals.h>

extern "C" SEXP tavrex_table_gradient(SEXP shape, SEXP conf, SEXP size,
                                      SEXP centre, SEXP half, SEXP threads);
extern "C" SEXP tavrex_refine(SEXP shape, SEXP conf, SEXP size, SEXP centre,
                              SEXP half, SEXP control, SEXP threads,
                              SEXP evaluate, SEXP tick);
extern "C" SEXP tavrex_refine_layout(SEXP n);
extern "C" SEXP tavrex_refine_groups(SEXP shape, SEXP conf, SEXP size,
                                     SEXP centre, SEXP half, SEXP control,
                                     SEXP threads);

#endif
