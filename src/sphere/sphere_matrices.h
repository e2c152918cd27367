#ifndef TAVREX_SPHERE_MATRICES_H
#define TAVREX_SPHERE_MATRICES_H

#include "host/assemble.h"

// Majorization matrices of the sphere solver for the current radii and
// stored centre distances: vMat, bMat, and the radius sums radNum (m.num)
// and radDen (m.den).
void sphereMatrices(const double* radius, const double* centreDist,
                    const double* lowerDiss, const double* upperDiss,
                    const Majorization& m);

#endif
