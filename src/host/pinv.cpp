#define USE_FC_LEN_T
#include "host/pinv.h"

#include <cmath>

#include <R_ext/Lapack.h>
#ifndef FCONE
# define FCONE
#endif

std::size_t svdScratchSize(int n)
{
    std::size_t m = static_cast<std::size_t>(n);
    return m + 2 * m * m + 5 * m + 2 * m;
}

void svdScratchInit(SvdScratch* sc, int n, Workspace& ws)
{
    std::size_t m = static_cast<std::size_t>(n);
    sc->jobu = 'A';
    sc->jobvt = 'A';
    sc->n = n;
    sc->lwork = 5 * n;
    sc->info = 0;
    sc->s = ws.take(m);
    sc->U = ws.take(m * m);
    sc->Vt = ws.take(m * m);
    sc->work = ws.take(5 * m);
    sc->t = ws.take(m);
    sc->w = ws.take(m);
}

// LAPACK's dgesvd can iterate forever on a matrix that holds an infinity or
// a NaN (huge sizes overflow the coefficients), and a native loop cannot be
// interrupted from R. Such a matrix is reported as a failed decomposition
// with status -5, LAPACK's code for an invalid fifth argument (A), and
// dgesvd is not called.
static bool allFinite(const double* A, int n)
{
    const int nn = n * n;
    for (int e = 0; e < nn; e++)
        if (!std::isfinite(A[e]))
            return false;
    return true;
}

int svdFactor(SvdScratch* sc, double* A)
{
    if (!allFinite(A, sc->n)) {
        sc->info = -5;
        return sc->info;
    }
    F77_CALL(dgesvd)(&sc->jobu, &sc->jobvt, &sc->n, &sc->n, A, &sc->n,
                     sc->s, sc->U, &sc->n, sc->Vt, &sc->n,
                     sc->work, &sc->lwork, &sc->info FCONE FCONE);
    return sc->info;
}

void pinvApply(SvdScratch* sc, const double* B, double* X, double* prevX,
               int k, double c)
{
    const int n = sc->n;
    double* x = X + k * n;
    double* px = prevX + k * n;
    double* t = sc->t;
    double* w = sc->w;

    // 1. t = B x. Column-wise, each t_i still adds its terms in ascending j.
    for (int i = 0; i < n; i++)
        t[i] = 0.0;
    for (int j = 0; j < n; j++) {
        const double* Bj = B + j * n;
        const double xj = x[j];
        for (int i = 0; i < n; i++)
            t[i] += Bj[i] * xj;
    }

    // 2. w = U' t.
    for (int i = 0; i < n; i++) {
        const double* Ui = sc->U + i * n;
        double sum = 0.0;
        for (int l = 0; l < n; l++)
            sum += Ui[l] * t[l];
        w[i] = sum;
    }

    // 3. Scale by the inverted singular values above the cutoff. The test is
    // strict and absolute; a NaN singular value fails it and contributes 0.
    for (int l = 0; l < n; l++)
        t[l] = sc->s[l] > c ? w[l] / sc->s[l] : 0.0;

    // 4. x = Vt' t, keeping the old column for the relaxation step.
    for (int i = 0; i < n; i++) {
        const double* Vi = sc->Vt + i * n;
        double sum = 0.0;
        for (int l = 0; l < n; l++)
            sum += Vi[l] * t[l];
        px[i] = x[i];
        x[i] = sum;
    }
}
