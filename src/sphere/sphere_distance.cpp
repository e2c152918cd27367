#include "sphere/sphere_distance.h"

#include <cmath>
#include "host/iteration.h"
#include "host/pairs.h"

void centreDistances(const double* X, int n, int p, double* centreDist)
{
    forEachPair(n, [&](int i, int l) {
        double sum = 0.0;
        for (int k = 0; k < p; k++)
            sum += sq(X[at(i, k, n)] - X[at(l, k, n)]);
        storeSym(centreDist, n, i, l, std::sqrt(sum));
    });
}

// Lower distance of one pair; a NaN stays NaN.
static inline double sphereLower(double d, double ri, double rl)
{
    const double lower = (d - ri) - rl;
    return lower < 0.0 ? 0.0 : lower;
}

double sphereDistances(const double* centreDist, const double* radius, int n,
                       double* lowerDist, double* upperDist,
                       const double* lowerDiss, const double* upperDiss)
{
    double stress = 0.0;
    forEachPair(n, [&](int i, int l) {
        const int il = at(i, l, n);
        const double d = centreDist[il];
        const double lower = sphereLower(d, radius[i], radius[l]);
        const double upper = (d + radius[i]) + radius[l];
        storeSym(lowerDist, n, i, l, lower);
        storeSym(upperDist, n, i, l, upper);
        stress += sq(lowerDiss[il] - lower);
        stress += sq(upperDiss[il] - upper);
    });
    return stress;
}

double sphereDistancesRescaled(double* X, double* radius, int n, int p,
                               double* centreDist, double* lowerDist,
                               double* upperDist, const double* lowerDiss,
                               const double* upperDiss)
{
    centreDistances(X, n, p, centreDist);

    double num = 0.0, den = 0.0;
    forEachPair(n, [&](int i, int l) {
        const int il = at(i, l, n);
        const double d = centreDist[il];
        const double lower = sphereLower(d, radius[i], radius[l]);
        const double upper = (d + radius[i]) + radius[l];
        storeSym(lowerDist, n, i, l, lower);
        storeSym(upperDist, n, i, l, upper);
        num += lower * lowerDiss[il] + upper * upperDiss[il];
        den += upper * upper + lower * lower;
    });
    const double alpha = rescaleFactor(num, den);

    for (int i = 0; i < n; i++)
        radius[i] *= alpha;
    for (int e = 0; e < n * p; e++)
        X[e] *= alpha;

    // The stored distances are scaled, not recomputed from the scaled
    // configuration; the next build reads the scaled centre distances.
    double stress = 0.0;
    forEachPair(n, [&](int i, int l) {
        const int il = at(i, l, n);
        storeSym(lowerDist, n, i, l, lowerDist[il] * alpha);
        storeSym(centreDist, n, i, l, centreDist[il] * alpha);
        storeSym(upperDist, n, i, l, upperDist[il] * alpha);
        stress += sq(lowerDiss[il] - lowerDist[il]);
        stress += sq(upperDiss[il] - upperDist[il]);
    });
    return stress;
}
