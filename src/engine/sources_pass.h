// Several sources of interval dissimilarities for the same objects: one
// common configuration (centres X, sizes S) that source k sees stretched by
// its own nonnegative weights, X diag(w_k) and S diag(w_k).
//
// The stress is the sum over the sources of each source's interval stress
// on its own view, each evaluated by the one-source pass. With X_k, S_k the
// view of source k and G_X, G_S the gradient of its stress with respect to
// them, the chain rule gives
//     d/dX_id += w_kd G_X,id,     d/dS_id += w_kd G_S,id,
//     d/dw_kd += sum_i (X_id G_X,id + S_id G_S,id).
// Boxes take one weight per source and dimension (q = p); spheres one per
// source (q = 1: a sphere stretched alike along every axis stays a sphere,
// and the sum above runs over every dimension and over the radii); q = 0
// fixes every weight at 1 (one configuration for all sources).
//
// Parameters: x = c(X (n x p), S (n x p half-widths or n radii),
// W (K x q, column-major)). With roots, S and W hold square roots of the
// sizes and weights, and the gradient is with respect to those roots.
#ifndef TAVREX_ENGINE_SOURCES_PASS_H
#define TAVREX_ENGINE_SOURCES_PASS_H

#include <cstddef>

#include "engine/pass.h"

namespace engine {

struct SourcesData {
    int n;
    int p;
    int K;                   // sources
    int q;                   // weights per source: 0, 1 or p
    Model model;
    const double* const* lower;   // K n x n lower dissimilarities
    const double* const* upper;   // K n x n upper dissimilarities
    const double* const* weight;  // K pair weights (null entries: weight 1)
    double dissScale;
    int threads;
};

// Number of parameters: centres, sizes, weights.
std::size_t sourcesParCount(const SourcesData& s);

// Doubles and ints of scratch that sourcesStress() needs.
std::size_t sourcesScratchLength(const SourcesData& s);
std::size_t sourcesIntLength(const SourcesData& s);

// Total stress at x; each source's stress into perSource (K values) when
// not null, the gradient with respect to x as given into grad when not null.
double sourcesStress(const SourcesData& s, const double* x, bool roots,
                     double* grad, double* perSource, double* scratch,
                     int* ints);

// Source k's view of the configuration x (sizes as sizes, not roots):
// centres into Xk (n x p), sizes into Sk.
void sourceView(const SourcesData& s, const double* x, int k, double* Xk,
                double* Sk);

}  // namespace engine

#endif
