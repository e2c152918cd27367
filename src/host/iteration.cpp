/*
 * Stop test and console lines for a solver's loop, plus the early exit for an empty problem and
 * the poll for a user interrupt. The stop test reads stress at t and t - 1, so t starts at 1 and
 * both entries must be stored.
 */
#include "host/iteration.h"

#include <cmath>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

bool iterationEnds(const IterationControl& ctl, const double* stress, int t)
{
    // A progress interval of 0 means no progress lines.
    if (ctl.printEvery != 0 && t % ctl.printEvery == 0)
        Rprintf("iter %d stress = %f \n", t, stress[t]);

    // False whenever either stress is NaN.
    if (std::fabs(stress[t - 1] - stress[t]) < ctl.eps) {
        Rprintf("iter (final) %d stress = %f \n", t, stress[t]);
        Rprintf("converged\n");
        return true;
    }
    // Reached only when the convergence test failed, so a run converging exactly at maxIter is
    // reported as converged.
    if (t == ctl.maxIter) {
        Rprintf("final (iter %d) stress = %f \n", t, stress[t]);
        Rprintf("stopped after %d iterations \n", t);
        return true;
    }
    return false;
}

bool startWithoutObjects(int n, double* stress)
{
    if (n >= 1)
        return false;
    stress[0] = 0.0;
    Rprintf("initial value %f \n", stress[0]);
    return true;
}

static void checkInterrupt(void*) { R_CheckUserInterrupt(); }

bool interruptRequested()
{
    return R_ToplevelExec(checkInterrupt, NULL) == FALSE;
}
