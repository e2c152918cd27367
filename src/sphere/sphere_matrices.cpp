// Pair pass of the sphere majorization. For a pair i < l with radii r_i, r_l,
// centre distance d, s = r_i + r_l and u = s + d, the pair is separated when
// d >= s (touching included; a NaN makes it overlapping) and its centres are
// apart when d > 0. Divisions by d in the bMat terms happen only when apart.
#include "sphere/sphere_matrices.h"
#include "host/pairs.h"

void sphereMatrices(const double* radius, const double* centreDist,
                    const double* lowerDiss, const double* upperDiss, int n,
                    const Coefficients& cf, double* vMat, double* bMat,
                    double* radNum, double* radDen)
{
    forEachPair(n, [&](int i, int l) {
        const int il = at(i, l, n);
        const double ri = radius[i], rl = radius[l];
        const double d = centreDist[il];
        const double lD = lowerDiss[il], uD = upperDiss[il];
        const double gi = guarded(ri, kSolverGuard);
        const double gl = guarded(rl, kSolverGuard);
        const double gd = guarded(d, kSolverGuard);
        const double s = ri + rl;
        const double u = s + d;
        const bool apart = d > 0.0;
        const bool separated = d >= s;

        storeSym(cf.vDiff, n, i, l, s / gd + 1.0);
        storeSym(cf.vConst, n, i, l, 2.0);
        storeSym(cf.bUpperDiss, n, i, l, apart ? uD / d : 0.0);
        storeSym(cf.bSpan, n, i, l, apart ? (separated ? u / d : 2.0) : 0.0);
        storeSym(cf.bLowerDiss, n, i, l, apart && separated ? lD / d : 0.0);

        // The denominator terms divide by the row object's radius.
        storeRowTerms(cf.denSpan, n, i, l, u / gi, u / gl);
        storeRowTerms(cf.denPair, n, i, l, (rl / gi + 1.0) * 2.0,
                      (ri / gl + 1.0) * 2.0);
        storeRowTerms(cf.denLowerDiss, n, i, l, separated ? lD / gi : 0.0,
                      separated ? lD / gl : 0.0);

        storeSym(cf.numUpperDiss, n, i, l, uD);
        storeSym(cf.numSpan, n, i, l, separated ? u : s + s);
    });
    assembleRows(cf, n, vMat, bMat, radNum, radDen);
}
