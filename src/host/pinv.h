// Truncated pseudo-inverse solve shared by both majorization solvers.
//
// The solvers' matrix A has zero row sums and is therefore singular. It is
// decomposed once, A = U diag(s) Vt, and a column x of the centres is replaced
// by z = Vt' diag(s+) U' (B x), where s+_l = 1/s_l for s_l > c and 0 otherwise.
// The pseudo-inverse itself is never formed.
#ifndef TAVREX_PINV_H
#define TAVREX_PINV_H

#include "host/workspace.h"

struct SvdScratch {
    char jobu;      // "A": all left singular vectors
    char jobvt;     // "A": all right singular vectors
    int n;          // order of A; its address is M, N, LDA, LDU and LDVT
    int lwork;      // 5 n, the smallest workspace dgesvd accepts here
    int info;       // status of the latest decomposition, 0 on success
    double* s;      // n singular values
    double* U;      // n x n left singular vectors, one per column
    double* Vt;     // n x n right singular vectors, one per row
    double* work;   // 5 n
    double* t;      // B x, then the scaled coefficients
    double* w;      // U' t
};

// Doubles of workspace a scratch of order n takes.
std::size_t svdScratchSize(int n);

// Lays the scratch out in the workspace.
void svdScratchInit(SvdScratch* sc, int n, Workspace& ws);

// Decomposes the n x n matrix A in place; returns LAPACK's status.
int svdFactor(SvdScratch* sc, double* A);

// Replaces column k of X by the solution truncated at cutoff c, keeping the
// replaced column in column k of prevX.
void pinvApply(SvdScratch* sc, const double* B, double* X, double* prevX,
               int k, double c);

#endif
