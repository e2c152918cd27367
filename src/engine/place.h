// Placing new objects against fixed boxes or spheres, and the interval
// stress of a configuration against dissimilarities computed from the data
// table on demand.
//
// Placement: a new object k with lower and upper dissimilarities l_j, u_j
// and weights w_j to L fixed objects j minimises its own stress
//   f(c, s) = sum_j w_j ((l_j - dL_j)^2 + (u_j - dU_j)^2)
// over its centre c and its size s (half-widths, or a radius), s >= 0,
// the fixed objects held where they are. It is minimised by L-BFGS with a
// bound of zero on the size, from the best of a few cheap starts (the
// centroid of the nearest p + 1, the least-squares triangulation of the
// midpoints, a point next to the nearest object, the centroid). Each object
// is placed from its own row alone, with work space set afresh, so its
// result does not depend on the other rows of a call nor on the threads.
//
// The table: n objects by q interval variables as centres and half-widths
// (n x q, NaN for a missing interval). The dissimilarities of two rows are
// the smallest and largest Euclidean distances between their boxes over the
// variables both have, the sums of squares scaled by q / (variables shared);
// a pair with no variable shared has none and is left out.
//
// Matrices are column-major, as R holds them.
#ifndef TAVREX_ENGINE_PLACE_H
#define TAVREX_ENGINE_PLACE_H

#include <cstddef>

namespace engine {

// The fixed objects: L centres X (L x p) and sizes, L x p half-widths for
// boxes or L radii for spheres.
struct PlaceTarget {
    int L;
    int p;
    bool sphere;
    const double* X;
    const double* size;
};

// How each object is fitted: L-BFGS from the `fits` best starts (by their
// stress), at most maxit iterations each, stopping when a step lowers the
// stress by less than -tol times itself (tol < 0) or tol times
// max(stress, 1) (tol >= 0), or when the stress falls to fstop, the stress
// divided by the object's norm (an exact fit needs no more digits).
struct PlaceSettings {
    int fits;
    int maxit;
    double tol;
    int memory;
    double fstop;
    // the subset stage: the starts fitted first to about `coarse` pairs
    // spread over the object's (0: none; used from 8 times as many pairs
    // on), to a relative decrease of -coarseTol, and only the best of them
    // fitted to all
    int coarse;
    double coarseTol;
};
PlaceSettings defaultPlaceSettings();

// Parameters of one new object: its centre and its size (p or 1 values).
inline int placeParams(int p, bool sphere) { return p + (sphere ? 1 : p); }

// The raw stress f at v = (c, s) of one new object against t, and its
// gradient into g when g is not null. w null means weight 1.
double placeBoxSphereStress(const PlaceTarget& t, const double* l,
                            const double* u, const double* w, const double* v,
                            double* g);

// The pairs of one object with a positive weight, packed for the fits:
// n pairs (an odd count padded by a pair of zeros), column-major with
// leading dimension ld: the fixed objects' centres (n x p), their sizes
// (n x p half-widths or n radii), and the pairs' dissimilarities and
// weights. placePackedStress() is placeBoxSphereStress() over them, the
// pairs summed two at a time in two running sums.
struct PlacePacked {
    int n;
    int ld;
    int p;
    bool sphere;
    const double* x;
    const double* size;
    const double* l;
    const double* u;
    const double* w;
};
// The most dimensions of the packed stress (more are placed by the
// one-pair-at-a-time loop).
constexpr int kPackedDims = 8;
// Doubles to pack one object against t.
std::size_t placePackedLength(const PlaceTarget& t);
PlacePacked placePack(const PlaceTarget& t, const double* l, const double* u,
                      const double* w, double* work);
double placePackedStress(const PlacePacked& k, const double* v, double* g);
// The pairs 0, every, 2 every, ... of k, packed into work (placePackedLength()
// doubles suffice).
PlacePacked placeSubset(const PlacePacked& k, int every, double* work);

// The starts of one object: up to kPlaceStarts parameter vectors into
// starts (one after another, placeParams() each); returns how many (none
// without a positive weight).
constexpr int kPlaceStarts = 4;
int placeBoxSphereStarts(const PlaceTarget& t, const double* l,
                         const double* u, const double* w, double* starts,
                         double* work);

// Doubles of work space to place one object.
std::size_t placeWorkLength(const PlaceTarget& t, const PlaceSettings& s);

// Places one object: its parameters into v, returns its raw stress and its
// norm sum_j w_j (l_j^2 + u_j^2) into *norm. Without a positive weight (or
// with NaN dissimilarities) there is nothing to place by: v and the stress
// are NaN.
double placeBoxSphere(const PlaceTarget& t, const double* l, const double* u,
                      const double* w, const PlaceSettings& s, double* v,
                      double* norm, double* work);

// The m new objects of the rows of lower, upper (m x L) and weight (m x L,
// or null), on up to `threads` threads: conf (m x p), size (m x p or m),
// stress and norm (m). Work space: placeRowsWorkLength() doubles.
std::size_t placeRowsWorkLength(const PlaceTarget& t, const PlaceSettings& s,
                                int threads);
void placeBoxSphereRows(const PlaceTarget& t, int m, const double* lower,
                        const double* upper, const double* weight,
                        const PlaceSettings& s, int threads, double* conf,
                        double* size, double* stress, double* norm,
                        double* work);

// The box dissimilarities of the rows of (cA, hA) (m x q) to those of
// (cB, hB) (k x q) into lower and upper (m x k); NaN where two rows share
// no variable.
void tableCrossDiss(int m, int k, int q, const double* cA, const double* hA,
                    const double* cB, const double* hB, double* lower,
                    double* upper);

// The interval stress, over pairs of the n objects of a configuration (X
// n x p, size n x p or n), against the dissimilarities of the table
// (centre, half: n x q). With pairs null, every pair i < j, in blocks of
// kTableRows rows whose sums are added in order; else the npairs pairs
// (pairs[k], pairs[k + npairs]), 0-based, in blocks of kTablePairs. raw
// and norm are sum (l - dL)^2 + (u - dU)^2 and sum l^2 + u^2. Work space:
// tableWorkLength() doubles.
constexpr int kTableRows = 64;
constexpr int kTablePairs = 4096;
std::size_t tableWorkLength(int n, int p, bool sphere, int q, long npairs);
void tableStress(int n, int p, bool sphere, const double* X,
                 const double* size, int q, const double* centre,
                 const double* half, const int* pairs, long npairs,
                 int threads, double* raw, double* norm, double* work);

}  // namespace engine

#endif
