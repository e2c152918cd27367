// Refinement of a whole configuration against the dissimilarities of a data
// table: the interval stress over every pair i < j and its gradient with
// respect to every object's centre and size, the dissimilarities computed
// pair by pair from the table (nothing n x n is formed), and a fixed number
// of bounded L-BFGS iterations on it.
//
// The pairs run in blocks of kTableRows rows (the blocks of tableStress(),
// whose stress sums come out bit for bit the same), and the blocks in
// kRefineGroups groups of consecutive blocks fixed by n alone. A pair
// touches two objects, so each group adds its gradient into a buffer of
// its own, and the buffers are added in group order: the result is the
// same bit for bit on any number of threads.
#ifndef TAVREX_ENGINE_REFINE_H
#define TAVREX_ENGINE_REFINE_H

#include <cstddef>

#include "engine/lbfgs.h"

namespace engine {

constexpr int kRefineGroups = 12;

// The problem, held by rows: object i's centre at x + i p, its sizes at
// s + i ns (p half-widths for boxes, one radius for spheres), its row of
// the table at centre + i q and half + i q (NaN for a missing variable).
// The parameter vector of refine() is x followed by s.
struct RefineProblem {
    int n, p, q;
    bool sphere;
    const double* centre;
    const double* half;
};

inline int refineSizes(const RefineProblem& P) { return P.sphere ? 1 : P.p; }
inline std::size_t refineParams(const RefineProblem& P)
{
    return static_cast<std::size_t>(P.n) * (P.p + refineSizes(P));
}

// Doubles of work space of refineStress().
std::size_t refineStressWork(const RefineProblem& P);

// The stress sum (l - dL)^2 + (u - dU)^2 over every pair i < j that shares
// a variable, of the configuration par (x then s, by rows), and
// sum l^2 + u^2 into *norm (may be null). With grad non-null its gradient
// (refineParams() values) is written there; with share non-null, each
// object's share of the stress (the sum over its pairs, n values).
double refineStress(const RefineProblem& P, const double* par, int threads,
                    double* grad, double* share, double* norm, double* work);

struct RefineResult {
    double before, after;  // the stress of the start and of the result
    int iterations, evaluations, status;  // as lbfgsMinimise()
};

// Doubles of work space of refine() with L-BFGS memory m.
std::size_t refineWork(const RefineProblem& P, int m);

// Up to maxit iterations of L-BFGS from par (overwritten with the result),
// the sizes held >= 0, until the stress falls by less than tol times
// itself in one iteration. poll (may be null) is called before every
// evaluation of the stress: R's interrupt check leaves by a jump there,
// with no thread running and nothing to free.
RefineResult refine(const RefineProblem& P, double* par, int maxit,
                    double tol, int m, int threads, double* work,
                    void (*poll)() = nullptr);

}  // namespace engine

#endif
