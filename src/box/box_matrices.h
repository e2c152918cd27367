#ifndef TAVREX_BOX_MATRICES_H
#define TAVREX_BOX_MATRICES_H

#include "host/assemble.h"

// Majorization matrices of the box solver for dimension k: vMat, bMat and the
// half-width sums widthNum, widthDen, from column k of X and halfWidth and the
// distances left by the latest evaluation.
void boxMatrices(const double* X, const double* halfWidth,
                 const double* lowerDist, const double* upperDist,
                 const double* lowerDiss, const double* upperDiss, int n, int k,
                 const Coefficients& cf, double* vMat, double* bMat,
                 double* widthNum, double* widthDen);

#endif
