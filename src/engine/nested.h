// Nested interval dissimilarities (histogram-valued data): K levels of
// dissimilarity intervals per pair, the inner level inside the outer, fitted
// by K nested shapes per object that share a centre.
//
// The parameters are the centres (n x p), then K blocks of increments, one
// per level and inner level first, each as long as the sizes of one level
// (n x p half-widths or n radii). The sizes of level k are the sums of the
// increments of levels 1 .. k, so with increments >= 0 the shapes are
// nested by construction. The stress is the sum over the levels of each
// level's interval stress times the level's weight,
//     sigma = sum_k v_k sigma_k(X, S^k),   S^k = sum_{l <= k} D^l,
// so that dsigma/dX = sum_k v_k dsigma_k/dX and, since S^k moves with D^l
// for every l <= k, dsigma/dD^l = sum_{k >= l} v_k dsigma_k/dS^k.
#ifndef TAVREX_ENGINE_NESTED_H
#define TAVREX_ENGINE_NESTED_H

#include <cstddef>

#include "engine/pass.h"

namespace engine {

struct NestedData {
    int n;
    int p;
    Model model;
    int levels;                  // K
    const double* X;             // n x p centres
    const double* increments;    // K blocks of sizeCount(n, p, model)
    const double* const* lower;  // K matrices n x n
    const double* const* upper;
    const double* const* weight; // K matrices, or null entries for weight 1
    const double* levelWeight;   // K level weights
    double dissScale;
};

// Length of the parameters (and the gradient): centres, then K increments.
std::size_t nestedLength(int n, int p, Model model, int levels);

// Doubles of scratch that nestedEvaluate() needs; the ints are
// blockCount(n) + 1.
std::size_t nestedScratchLength(int n, int p, Model model, int levels);

// Stress of d (the increments are square roots of the increments when
// roots is set) into *stress, each level's own stress (unweighted) into
// levelStress (K values, or null) and, when grad is not null, the gradient
// with respect to the centres and to what d.increments holds. Each level
// is one pass of evaluate(): the result does not depend on the number of
// threads.
void nestedEvaluate(const NestedData& d, bool roots, int threads,
                    double* stress, double* levelStress, double* grad,
                    double* scratch, int* first);

// The sizes of level k (0-based) from the increments as they are (not
// roots) into out (sizeCount values).
void nestedSizes(const NestedData& d, const double* increments, int k,
                 double* out);

}  // namespace engine

#endif
