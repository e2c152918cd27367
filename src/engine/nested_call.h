// The .Call entries of the nested model; see nested_call.cpp.
#ifndef TAVREX_ENGINE_NESTED_CALL_H
#define TAVREX_ENGINE_NESTED_CALL_H

#include <Rinternals.h>

#include "engine/nested.h"

namespace engine {

// The tables of level pointers come from R_alloc, so the result must not outlive the .Call that
// built it.
NestedData nestedData(SEXP dims, SEXP par, SEXP lower, SEXP upper,
                      SEXP weight, SEXP levelWeight, SEXP scale);

}  // namespace engine

// With 3 spheres in 2 dimensions and 2 levels, par holds 6 + 2 * 3 = 12 values and the result 1 +
// 2 + 12 = 15, or 3 without the gradient.
extern "C" SEXP tavrex_nested_stress(SEXP dims, SEXP par, SEXP lower,
                                     SEXP upper, SEXP weight,
                                     SEXP levelWeight, SEXP scale, SEXP roots,
                                     SEXP gradient, SEXP threads);
// Exactly one of roots and the control's bound must hold, else it is an error: squares need no
// bound at zero.
extern "C" SEXP tavrex_nested_lbfgs(SEXP dims, SEXP par, SEXP lower,
                                    SEXP upper, SEXP weight, SEXP levelWeight,
                                    SEXP scale, SEXP roots, SEXP threads,
                                    SEXP control);

// Takes no par: each stress evaluation points the centres and increments at the configuration it
// is given.
extern "C" SEXP tavrex_search_nested(SEXP dims, SEXP starts, SEXP lower,
                                     SEXP upper, SEXP weight,
                                     SEXP levelWeight, SEXP scale,
                                     SEXP threads, SEXP control, SEXP shake);

#endif
