// Coefficients of the sphere majorization. For a pair i < l with radii r_i,
// r_l, centre distance d, s = r_i + r_l and u = s + d, the pair is separated
// when d >= s (touching included; a NaN makes it overlapping) and its centres
// are apart when d > 0. Divisions by d in the bMat terms happen only when
// apart.
#include "sphere/sphere_matrices.h"
#include "host/pairs.h"

void sphereMatrices(const double* radius, const double* centreDist,
                    const double* lowerDiss, const double* upperDiss,
                    const Majorization& m)
{
    const int n = m.n;
    assemble(m, [&](int i, int l) {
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

        PairCoefficients c;
        c.vDiff = s / gd + 1.0;
        c.vConst = 2.0;
        c.bUpperDiss = apart ? uD / d : 0.0;
        c.bSpan = apart ? (separated ? u / d : 2.0) : 0.0;
        c.bLowerDiss = apart && separated ? lD / d : 0.0;

        // The denominator terms divide by the row object's radius.
        c.denSpan[0] = u / gi;
        c.denSpan[1] = u / gl;
        c.denPair[0] = (rl / gi + 1.0) * 2.0;
        c.denPair[1] = (ri / gl + 1.0) * 2.0;
        c.denLowerDiss[0] = separated ? lD / gi : 0.0;
        c.denLowerDiss[1] = separated ? lD / gl : 0.0;

        c.numUpperDiss = uD;
        c.numSpan = separated ? u : s + s;
        return c;
    });
}
