// Small numerical pieces shared by every routine: the pass over unordered
// pairs, symmetric storage, the guarded divisor and the interval stress term.
#ifndef TAVREX_PAIRS_H
#define TAVREX_PAIRS_H

// A pass over pairs visits i = 0 .. n-2 and, for each i, j = i+1 .. n-1.
// The assembly of the majorization matrices goes column by column instead:
// its sums are per row, and each row still meets its partners in ascending
// order (assemble.h).
template <class PairFn>
inline void forEachPair(int n, PairFn f)
{
    for (int i = 0; i < n - 1; i++)
        for (int j = i + 1; j < n; j++)
            f(i, j);
}

// Entry (i, j) of a column-major n-row matrix.
inline int at(int i, int j, int n) { return i + j * n; }

// Store v above the diagonal and copy it, bit for bit, below.
inline void storeSym(double* M, int n, int i, int j, double v)
{
    M[at(i, j, n)] = v;
    M[at(j, i, n)] = M[at(i, j, n)];
}

// A divisor that is exactly zero (either sign) is replaced by g; a NaN stays.
inline double guarded(double v, double g) { return v == 0.0 ? g : v; }

// Guard used in the majorization coefficients.
constexpr double kSolverGuard = 1e-6;
// Guard used in the analytic gradients.
constexpr double kGradientGuard = 0.001;

inline double sq(double v) { return v * v; }

// Pair term of the box interval stress: the two squares are added first.
inline double boxStressTerm(double lower, double upper,
                            double lowerDiss, double upperDiss)
{
    return sq(upper - upperDiss) + sq(lower - lowerDiss);
}

#endif
