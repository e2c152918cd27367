// What the two majorization solvers share around their own update step:
// the loop with its progress, convergence and limit tests and console lines,
// the relaxation rule and the least-squares rescaling factor.
#ifndef TAVREX_ITERATION_H
#define TAVREX_ITERATION_H

struct IterationControl {
    double eps;
    int maxIter;
    int printEvery;
};

// After the stress of iteration t is stored: prints the progress line when
// due, then tells whether the call ends (converged, or at the limit) and
// prints the closing lines if so.
bool iterationEnds(const IterationControl& ctl, const double* stress, int t);

// True when the user asked R to interrupt. The check runs inside
// R_ToplevelExec, so R's jump stays there and the caller cleans up.
bool interruptRequested();

// Relaxed step: twice the step from prev, formed as (x + x) - prev.
inline double relaxedCentre(double x, double prev) { return (x + x) - prev; }

// A size (radius or half-width) takes the relaxed value only when positive;
// otherwise (also for a NaN) it keeps the unrelaxed new value.
inline double relaxedSize(double h, double prev)
{
    double c = (h + h) - prev;
    return c > 0.0 ? c : h;
}

// A size update num/den; with den = 0 the ratio has no value and the size
// keeps its current value.
inline double sizeRatio(double num, double den, double current)
{
    return den == 0.0 ? current : num / den;
}

// Least-squares factor of the distances; 1 (no scaling) when every distance
// is zero and the factor has no value.
inline double rescaleFactor(double num, double den)
{
    return den == 0.0 ? 1.0 : num / den;
}

// With no objects there is nothing to decompose (LAPACK rejects order 0):
// the starting stress is 0 and the call ends after the starting line.
// Returns true when that is the case.
bool startWithoutObjects(int n, double* stress);

// The loop both solvers run. The solver supplies
//   const Workspace& workspace(): its workspace, obtained or not;
//   double evaluate(bool rescale): distances and stress of its configuration;
//   int update(bool relax): one majorization step, LAPACK's status returned.
// On return the solver's destructor releases its workspace.
template <class Solver>
void majorize(Solver& solver, double* stress, const int* relax,
              const int* rescale, const IterationControl& ctl);

#include "host/iteration_impl.h"

#endif
