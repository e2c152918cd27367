// New objects placed in a nested fit: each new object i gets a centre c and
// K nested sizes, its own nested interval stress against the fitted shapes
// (held fixed) smallest,
//     sigma_i = sum_k v_k sum_j w_kij [(l_kij - dL_kj)^2 + (u_kij - dU_kj)^2],
// dL_kj and dU_kj the lower and upper distances between the new shape
// (c, S^k) and fitted object j's shape at level k. As in the fit (nested.h)
// the sizes are sums of increments, S^k = D^1 + ... + D^k with D^l >= 0, so
// the new shapes are nested by construction and
//     dsigma/dD^l = sum_{k >= l} dsigma/dS^k.
// The new objects do not see each other: each is placed alone, with work
// space of its own, so its result does not depend on the other objects nor
// on the threads. L-BFGS (lbfgs.h) runs from 4 + p centres (the starts of
// the interval placement and the next nearest objects) with sizes from the
// half-ranges, once over the increments bounded below by zero and once over
// their square roots; then from the best with its sizes reshaped (one axis
// grown, the others shrunk, or all scaled) while that lowers the stress;
// then the best is finished to a tight tolerance.
#ifndef TAVREX_ENGINE_NESTED_PLACE_H
#define TAVREX_ENGINE_NESTED_PLACE_H

#include <cstddef>

#include "engine/pass.h"
#include "engine/threads.h"

namespace engine {

struct NestedPlaceData {
    int n;                        // fitted objects
    int p;
    Model model;
    int levels;                   // K
    const double* X;              // n x p fitted centres
    const double* const* size;    // K: level k's fitted sizes (sizeCount)
    int m;                        // new objects
    const double* const* lower;   // K matrices m x n (new object, fitted)
    const double* const* upper;
    const double* const* weight;  // K matrices m x n; 0 leaves a pair out
    const double* levelWeight;    // K level weights
};

// Parameters of one new object: its centre, then K increments of its sizes
// (p half-widths or one radius each).
std::size_t nestedPlaceLength(int p, Model model, int levels);

// Doubles of work space that placing one object needs.
std::size_t nestedPlaceWorkLength(int n, int p, Model model, int levels);

// The stress sigma_i at v = c(centre, K increments) times `scale`, and its
// gradient times `scale` into grad (when not null). work as for
// nestedPlaceOne().
double nestedPlaceStress(const NestedPlaceData& d, int i, const double* v,
                         double scale, double* grad, double* work);

// Places new object i: its centre and K increments into par
// (nestedPlaceLength()), its stress sigma_i into *stress and the sum
// sum_k v_k sum_j w_kij (l_kij^2 + u_kij^2) into *norm.
void nestedPlaceOne(const NestedPlaceData& d, int i, double* par,
                    double* stress, double* norm, double* work);

// nestedPlaceOne() for the objects begin .. end - 1 on up to `threads`
// threads of `pool` (object i's results at par + i * nestedPlaceLength(),
// stress + i and norm + i); work holds nestedPlaceWorkLength() doubles for
// each of the pool's threads.
void nestedPlaceObjects(const NestedPlaceData& d, int begin, int end,
                        Pool& pool, int threads, double* par, double* stress,
                        double* norm, double* work);

}  // namespace engine

#endif
