// Interval stress of a box configuration:
// sum over i < j of (U_ij - uD_ij)^2 + (L_ij - lD_ij)^2.
#include "host/exports.h"
#include "box/box_distance.h"

void boxobj(double* stressValue, const double* X, const double* halfWidth,
            const double* lowerDiss, const double* upperDiss,
            const int* pn, const int* pp)
{
    const int n = *pn, p = *pp;
    *stressValue = 0.0;
    if (n < 2)
        return;
    *stressValue = boxDistances(X, PlainWidth{halfWidth, n}, n, p,
                                nullptr, nullptr, lowerDiss, upperDiss);
}
