// One evaluation of the stress (and its gradient) of a configuration, and
// the distances of a configuration, over the fixed blocks of pairs.
#ifndef TAVREX_ENGINE_EVALUATE_H
#define TAVREX_ENGINE_EVALUATE_H

#include "engine/pass.h"

namespace engine {

// Doubles of scratch that evaluate() needs; the ints it needs are
// blockCount(n) + 1.
std::size_t scratchLength(int n, int p, Model model, bool roots, bool gradient);

// Stress of d (its sizes are square roots of the sizes when roots is set)
// into *stress and, when grad is not null, the gradient with respect to the
// centres and to what d.size holds (sizes or their roots) into grad.
// Runs the blocks on up to `threads` threads; the result does not depend on
// their number. Returns the number of threads that ran.
int evaluate(const PairData& d, bool roots, int threads, double* stress,
             double* grad, double* scratch, int* first);

// Both triangles of the lower and upper distances of d (sizes as they are);
// the diagonal is left alone.
int distances(const PairData& d, int threads, double* lowerDist,
              double* upperDist, int* first);

}  // namespace engine

#endif
