// The evaluation engine of the quasi-Newton fits: one pass over the pairs
// i < j that computes the interval stress and its whole gradient together,
// reading the dissimilarity matrices where they lie.
//
// The pairs are cut into a fixed number of blocks of consecutive rows, a
// number that depends on n alone. Each block sums its stress and gradient
// into its own buffer, and the buffers are added in block order: the result
// is the same, bit for bit, whatever the number of threads that ran the
// blocks.
#ifndef TAVREX_ENGINE_PASS_H
#define TAVREX_ENGINE_PASS_H

#include <cstddef>

namespace engine {

enum Model { kBox = 0, kSphere = 1 };

// What one evaluation reads. Column-major matrices; dissimilarities and
// weights are read at (j, i) for i < j, the part below the diagonal, which
// is contiguous for a fixed i. Every dissimilarity is multiplied by
// dissScale as it is read (so the caller need not copy a scaled matrix).
struct PairData {
    int n;
    int p;
    Model model;
    const double* X;       // n x p centres
    const double* size;    // boxes: n x p half-widths; spheres: n radii
    const double* lower;   // n x n lower dissimilarities
    const double* upper;   // n x n upper dissimilarities
    const double* weight;  // n x n pair weights, or null for weight 1
    double dissScale;
};

// Number of sizes: n * p half-widths or n radii.
std::size_t sizeCount(int n, int p, Model model);

// Length of the gradient: centres, then sizes.
std::size_t gradientLength(int n, int p, Model model);

// Number of blocks for n objects (depends on n only) and the first row of
// each: rows first[b] .. first[b + 1] - 1 form block b, with about as many
// pairs in each block. first has blockCount(n) + 1 entries.
int blockCount(int n);
void splitRows(int n, int blocks, int* first);

// Stress and gradient of the pairs (i, j), i in [rowBegin, rowEnd), j > i,
// added to *stress and, when grad is not null, to grad (centres, then
// sizes). work holds workLength(p) doubles of the block's own.
void boxBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
              double* grad, double* work);
// The ways the box and sphere passes can run in one to three dimensions:
// plain C++, two SSE2 registers, one AVX register, one AVX-512 register
// holding two steps. They give the same bits; boxBlock and sphereBlock take
// the widest the processor has (four or more dimensions: plain C++ alone).
enum LanePath { kLanePortable = 0, kLaneSse2 = 1, kLaneAvx = 2, kLaneAvx512 = 3 };
// Whether this build and processor can take the path.
bool lanePathAvailable(LanePath path);
// boxBlock along the given path (the portable one when it is not available).
void boxBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                double* stress, double* grad, double* work);
void sphereBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
                 double* grad);
// sphereBlock along the given path (the portable one when it is not
// available).
void sphereBlockOn(LanePath path, const PairData& d, int rowBegin, int rowEnd,
                   double* stress, double* grad);

// Work space of one block of box pairs: gaps, spans and the running
// gradient of one object, padded so that the blocks' spaces never share a
// cache line (threads writing to one line would stall each other).
std::size_t workLength(int p);

// Lower and upper distances of the pairs with i in [rowBegin, rowEnd),
// stored at (i, j) and (j, i).
void boxDistanceBlock(const PairData& d, int rowBegin, int rowEnd,
                      double* lowerDist, double* upperDist);
void sphereDistanceBlock(const PairData& d, int rowBegin, int rowEnd,
                         double* lowerDist, double* upperDist);

}  // namespace engine

#endif
