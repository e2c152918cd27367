// The .Call entry of the placement of new objects in a nested fit; see
// nested_place_call.cpp.
#ifndef TAVREX_ENGINE_NESTED_PLACE_CALL_H
#define TAVREX_ENGINE_NESTED_PLACE_CALL_H

#include <Rinternals.h>

extern "C" SEXP tavrex_nested_place(SEXP dims, SEXP X, SEXP size, SEXP lower,
                                    SEXP upper, SEXP weight,
                                    SEXP levelWeight, SEXP threads);

#endif
