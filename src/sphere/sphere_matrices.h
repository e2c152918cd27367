#ifndef TAVREX_SPHERE_MATRICES_H
#define TAVREX_SPHERE_MATRICES_H

#include "host/assemble.h"

// Majorization matrices of the sphere solver for the current radii and
// stored centre distances: vMat, bMat, and the radius sums radNum, radDen.
void sphereMatrices(const double* radius, const double* centreDist,
                    const double* lowerDiss, const double* upperDiss, int n,
                    const Coefficients& cf, double* vMat, double* bMat,
                    double* radNum, double* radDen);

#endif
