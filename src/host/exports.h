// The six routines the host calls through .C by their plain names.
// Every argument is a pointer to a vector owned by the host; results are
// written in place and nothing is returned.
#ifndef TAVREX_EXPORTS_H
#define TAVREX_EXPORTS_H

#include <R_ext/Visibility.h>

extern "C" {

// .C passes arguments by position and converts no types, so the order here is the contract with
// the host, and the int parameters need integer or logical vectors, not doubles. The five pointers
// without const are the ones that can be written.
attribute_visible void mmSph(double* X, double* radius, double* stress,
                             double* lowerDist, double* upperDist,
                             const double* lowerDiss, const double* upperDiss,
                             const double* eps, const int* relax,
                             const int* rescale, const int* n, const int* p,
                             const int* maxIter, const int* printEvery);

// Same parameter types in the same order as mmSph, so the compiler would not notice one being
// called for the other.
attribute_visible void mmBox(double* X, double* halfWidth, double* stress,
                             double* lowerDist, double* upperDist,
                             const double* lowerDiss, const double* upperDiss,
                             const double* eps, const int* relax,
                             const int* rescale, const int* n, const int* p,
                             const int* maxIter, const int* printEvery);

// The outputs stand third and fourth here, after the inputs, not first.
attribute_visible void bidist(const double* X, const double* halfWidth,
                              double* lowerDist, double* upperDist,
                              const int* n, const int* p);

// Only stressValue is writable; the configuration and the dissimilarities are read.
attribute_visible void boxobj(double* stressValue, const double* X,
                              const double* halfWidth,
                              const double* lowerDiss, const double* upperDiss,
                              const int* n, const int* p);

// Shares boxobj's parameter types, but the third argument is halfWidthRoot, not halfWidth.
attribute_visible void boxgrad(double* grad, const double* X,
                               const double* halfWidthRoot,
                               const double* lowerDiss, const double* upperDiss,
                               const int* n, const int* p);

// The three distance arrays are const inputs here, so the caller must fill them beforehand,
// whereas mmSph takes lowerDist and upperDist as writable.
attribute_visible void sphgrad(double* grad, const double* X,
                               const double* radiusRoot,
                               const double* centreDist,
                               const double* lowerDist, const double* upperDist,
                               const double* lowerDiss, const double* upperDiss,
                               const int* n, const int* p);

}

#endif
