// Passes over the dissimilarity matrices that the fit needs besides the
// stress: checks, the standard scale and the sums of the classical-scaling
// start, each reading the matrices where they lie instead of forming
// n x n temporaries.
#ifndef TAVREX_ENGINE_DISS_H
#define TAVREX_ENGINE_DISS_H

#include <cstddef>

namespace engine {

// Each pass takes an optional poll, called after every kPollPairs entries or
// so (between rows, never inside one): the .Call layer passes R's interrupt
// check, which leaves the pass by a jump, so that a pass over the matrices
// of ten thousand objects answers an interrupt at once. The pass holds
// nothing that needs freeing, and the order of its sums is not changed.
typedef void (*Poll)();
const std::size_t kPollPairs = std::size_t(1) << 18;

// Counts over the off-diagonal entries of one n x n matrix, and the first
// offending entry of each kind (column-major index, -1 for none).
struct MatrixScan {
    double nonFinite, negative, asymmetric, diagonal;
    double firstNonFinite, firstNegative, firstAsymmetric;
};
// Entries (i, j) and (j, i) count as asymmetric when they differ by more
// than tol times the larger of the two.
MatrixScan scanMatrix(const double* x, int n, double tol, Poll poll = nullptr);

// Over the pairs i < j with positive weight (all pairs when w is null),
// read below the diagonal: the number of pairs with lower above upper and
// the first of them, the number of pairs, the largest upper dissimilarity
// and the weighted sum of (lower / top)^2 + (upper / top)^2 with top that
// largest value (so that the sum neither overflows nor underflows).
struct PairScan {
    double reversed, firstReversed, pairs, top, sumSquares;
};
PairScan scanPair(const double* lower, const double* upper, const double* w,
                  int n, Poll poll = nullptr);

// Row sums over j != i of the midpoint m_ij = (l_ij + u_ij) / 2 * scale
// squared and of the half-range (u_ij - l_ij) / 2 * scale, read below the
// diagonal, into midSq and halfRange (n values each).
void rowSums(const double* lower, const double* upper, int n, double scale,
             double* midSq, double* halfRange, Poll poll = nullptr);

// Z = M Q for the n x k matrix Q, with M_ij = ((l_ij + u_ij) / 2 * scale)^2
// off the diagonal and 0 on it: the product of classical scaling, formed
// without M.
void midSquareTimes(const double* lower, const double* upper, int n,
                    double scale, const double* Q, int k, double* Z,
                    Poll poll = nullptr);

// Each object's share of the stress: out[i] = sum over j != i of
// w_ij ((l_ij - L_ij)^2 + (u_ij - U_ij)^2) from the dissimilarities and the
// distances (all read below the diagonal); returns the stress, the sum over
// i < j.
double pointStress(const double* lower, const double* upper, const double* w,
                   const double* lowerDist, const double* upperDist, int n,
                   double* out, Poll poll = nullptr);

}  // namespace engine

#endif
