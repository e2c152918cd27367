// Template body of majorize(); included by iteration.h only.
#include <R_ext/Print.h>
#include "host/workspace.h"

template <class Solver>
void majorize(Solver& solver, double* stress, const int* relax,
              const int* rescale, const IterationControl& ctl)
{
    if (!solver.workspace().ok()) {
        reportNoWorkspace(solver.workspace());
        return;
    }
    // The starting evaluation ignores *rescale, so the caller's configuration enters the first
    // update unscaled.
    stress[0] = solver.evaluate(false);
    Rprintf("initial value %f \n", stress[0]);
    if (ctl.maxIter <= 0)
        return;

    // stress needs maxIter + 1 entries: index 0 holds the starting value and iterationEnds() stops
    // the loop at t == maxIter at the latest.
    for (int t = 1;; t++) {
        int info = solver.update(*relax == 1);
        // Leaves before evaluate(), so stress[t] is not written for a failed step.
        if (info != 0) {
            Rprintf("Error (SVD) code %d \n", info);
            return;
        }
        stress[t] = solver.evaluate(*rescale == 1);
        if (iterationEnds(ctl, stress, t))
            return;
        if (interruptRequested())
            return;
    }
}
