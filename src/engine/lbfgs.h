// Limited-memory BFGS for the search's fits, with an optional bound of zero
// on the trailing variables (the sizes).
//
// The direction is the two-loop recursion over the last m steps (Nocedal
// and Wright, Algorithm 7.4), scaled by s'y / y'y of the latest step. With
// the bound, variables at zero whose gradient points outwards are held
// there: they take no part in the direction, and the step is projected on
// the bound (a projected quasi-Newton step, as in Kelley's projected BFGS).
// The step length is found by backtracking from 1 (from 1/|g| on the first
// iteration) with a safeguarded quadratic fit, until the decrease is at
// least 1e-4 of the one predicted by the gradient. A pair (s, y) is kept
// only when s'y is positive, so the recursion stays positive definite.
//
// It stops when the objective falls by less than tol times
// max(|f|, 1) (absolute below 1, as L-BFGS-B's factr test) or, with a
// negative tol, by less than -tol times |f| (relative), when f reaches
// fstop (an exact fit needs no more digits), when the projected
// gradient is zero, after maxit iterations, when no step decreases the
// objective, or when the objective returns a non-finite value.
#ifndef TAVREX_ENGINE_LBFGS_H
#define TAVREX_ENGINE_LBFGS_H

#include <cstddef>

namespace engine {

// f(x) and its gradient into g.
typedef double (*ObjectiveFn)(void* ctx, const double* x, double* g);

enum LbfgsStatus {
    kConverged = 0,   // the decrease fell below tol, or a zero gradient
    kIterations = 1,  // maxit iterations
    kNoDecrease = 2,  // no step along the direction decreased f
    kNonFinite = 3    // the objective returned a non-finite value
};

struct LbfgsResult {
    double f;
    int iterations;
    int evaluations;
    int status;
};

// Doubles of work space for npar variables and memory m.
std::size_t lbfgsWorkLength(int npar, int m);

// Minimises from x (overwritten with the result). With bounded, the
// variables from index `boundFrom` on are kept >= 0 (x must start so).
LbfgsResult lbfgsMinimise(int npar, int boundFrom, bool bounded, double* x,
                          ObjectiveFn fn, void* ctx, int m, int maxit,
                          double tol, double fstop, double* work);

// The same, with stepped(ctx) called after every step taken (a caller's
// progress; it may leave by a jump, as fn may).
LbfgsResult lbfgsMinimiseStepped(int npar, int boundFrom, bool bounded,
                                 double* x, ObjectiveFn fn, void* ctx, int m,
                                 int maxit, double tol, double fstop,
                                 double* work, void (*stepped)(void* ctx));

}  // namespace engine

#endif
