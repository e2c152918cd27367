/*
 * Turns sphere centres and radii into pairwise distance intervals and sums their squared misfit to
 * the given dissimilarities. Centre distances must be filled first, since both interval ends
 * derive from them; the rescaled variant does that itself, then fits one factor over all pairs and
 * applies it to configuration and distances alike. Only pairs of different objects are visited, so
 * the diagonals keep whatever the caller stored.
 */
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

// Lower and upper distance of one pair, stored in both triangles. The lower
// distance is clamped at 0 (a NaN stays NaN).
static inline void spherePair(const double* centreDist, const double* radius,
                              int n, int i, int l, double* lowerDist,
                              double* upperDist)
{
    const double d = centreDist[at(i, l, n)];
    // With d = 5 and radii 2 and 1, lower is 2 and upper is 8; with d = 2 the spheres overlap,
    // lower would be -1 and becomes 0, and upper is 5.
    double lower = (d - radius[i]) - radius[l];
    if (lower < 0.0)
        lower = 0.0;
    storeSym(lowerDist, n, i, l, lower);
    storeSym(upperDist, n, i, l, (d + radius[i]) + radius[l]);
}

double sphereDistances(const double* centreDist, const double* radius, int n,
                       double* lowerDist, double* upperDist,
                       const double* lowerDiss, const double* upperDiss)
{
    double stress = 0.0;
    forEachPair(n, [&](int i, int l) {
        const int il = at(i, l, n);
        spherePair(centreDist, radius, n, i, l, lowerDist, upperDist);
        stress += sq(lowerDiss[il] - lowerDist[il]);
        stress += sq(upperDiss[il] - upperDist[il]);
    });
    return stress;
}

double sphereDistancesRescaled(double* X, double* radius, int n, int p,
                               double* centreDist, double* lowerDist,
                               double* upperDist, const double* lowerDiss,
                               const double* upperDiss)
{
    centreDistances(X, n, p, centreDist);

    // alpha minimises the summed squares of alpha * distance - dissimilarity. One pair with
    // distances 1 and 3 and dissimilarities 2 and 6 gives num = 20, den = 10 and alpha = 2.
    double num = 0.0, den = 0.0;
    forEachPair(n, [&](int i, int l) {
        const int il = at(i, l, n);
        spherePair(centreDist, radius, n, i, l, lowerDist, upperDist);
        const double lower = lowerDist[il], upper = upperDist[il];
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
    // Each pair is visited once and read from its upper entry, so no distance is multiplied by
    // alpha twice; the stress uses the values just scaled.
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
