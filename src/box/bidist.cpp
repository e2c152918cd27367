// Lower and upper distances between all pairs of boxes.
#include "host/exports.h"
#include "box/box_distance.h"

void bidist(const double* X, const double* halfWidth, double* lowerDist,
            double* upperDist, const int* pn, const int* pp)
{
    const int n = *pn, p = *pp;
    if (n <= 1)
        return;
    boxDistances(X, PlainWidth{halfWidth, n}, n, p, lowerDist, upperDist,
                 nullptr, nullptr);
}
