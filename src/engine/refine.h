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
// same bit for bit on any number of threads. A group needs the rows of its
// blocks and every later row, nothing before: refineGroup() computes one
// group from those rows alone (in another process), and refineAdd() adds
// the groups' buffers and block sums as refineStress() does.
#ifndef TAVREX_ENGINE_REFINE_H
#define TAVREX_ENGINE_REFINE_H

#include <cstddef>

#include "engine/lbfgs.h"

namespace engine {

constexpr int kRefineGroups = 12;

// The problem, held by rows: object i's centre at x + i p, its sizes at
// s + i ns (p half-widths for boxes, one radius for spheres), its row of
// the table at centre + i q and half + i q (NaN for a missing variable).
// The parameter vector of refine() is x followed by s. With first > 0
// only the rows first .. n - 1 are held (centre, half and the parameters
// start at row `first`): enough for the groups from that row on.
struct RefineProblem {
    int n, p, q;
    bool sphere;
    const double* centre;
    const double* half;
    int first = 0;
};

inline int refineSizes(const RefineProblem& P) { return P.sphere ? 1 : P.p; }
inline std::size_t refineParams(const RefineProblem& P)
{
    return static_cast<std::size_t>(P.n - P.first) * (P.p + refineSizes(P));
}
// A row of a group's buffer: the gradient of the centre and the sizes,
// then the object's share of the stress.
inline int refineWidth(const RefineProblem& P)
{
    return P.p + refineSizes(P) + 1;
}

// The blocks of kTableRows rows of n objects, the groups of them
// (kRefineGroups, fewer when there are fewer blocks), and the first block
// of group g (g = groups gives the number of blocks).
int refineBlocks(int n);
int refineGroups(int n);
int refineGroupStart(int n, int g);
// The first row of group g (n for g = groups).
int refineGroupRow(int n, int g);

// Group g of the pairs of P (its first row at least P.first): with
// `local`, each object's gradient (with `gradient`) and share added into
// buf, the rows from `bufFirst` on (bufFirst between P.first and the
// group's first row; zeroed here), width refineWidth(); the stress and
// sum l^2 + u^2 of each of its blocks into sums (two per block).
void refineGroup(const RefineProblem& P, const double* par, int g,
                 bool gradient, bool local, double* buf, int bufFirst,
                 double* sums);

// The groups' results added in group order: buf[g] holds rows from[g] ..
// n - 1 of group g's buffer (as refineGroup() writes it; zeros before),
// sums the blocks' two sums in block order. Writes the gradient (may be
// null), the shares (may be null) and *norm (may be null) of the whole
// problem (P.first = 0) and returns the stress.
double refineAdd(const RefineProblem& P, const double* const* buf,
                 const int* from, const double* sums, double* grad,
                 double* share, double* norm);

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

// What refine() calls besides the stress, each optional: poll() before
// every evaluation, step(ctx) after every iteration (a progress report),
// and, with stress non-null, stress(ctx, par, grad) in place of
// refineStress() (the groups computed elsewhere and added by
// refineAdd()). R's interrupt check, or an error of R, leaves by a jump
// from any of them, with no thread running and nothing to free.
struct RefineHooks {
    void (*poll)() = nullptr;
    void (*step)(void* ctx) = nullptr;
    double (*stress)(void* ctx, const double* par, double* grad) = nullptr;
    void* ctx = nullptr;
};

// Doubles of work space of refine() with L-BFGS memory m (with `outside`,
// the stress computed by the hooks, its own work space is not needed).
std::size_t refineWork(const RefineProblem& P, int m, bool outside = false);

// Up to maxit iterations of L-BFGS from par (overwritten with the result),
// the sizes held >= 0, until the stress falls by less than tol times
// itself in one iteration.
RefineResult refine(const RefineProblem& P, double* par, int maxit,
                    double tol, int m, int threads, double* work,
                    const RefineHooks& hooks = RefineHooks());

}  // namespace engine

#endif
