#ifndef TAVREX_BOX_MATRICES_H
#define TAVREX_BOX_MATRICES_H

#include "host/assemble.h"

// Majorization matrices of the box solver for dimension k: vMat, bMat and the
// half-width sums widthNum (m.num) and widthDen (m.den), from column k of X
// and halfWidth and the distances left by the latest evaluation.
void boxMatrices(const double* X, const double* halfWidth,
                 const double* lowerDist, const double* upperDist,
                 const double* lowerDiss, const double* upperDiss, int k,
                 const Majorization& m);

#endif
