// Row pass shared by both solvers. The pair pass fills ten coefficient
// matrices; this pass turns them into the matrix that is decomposed (vMat),
// the right-hand-side matrix (bMat) and the two sums whose ratio is the new
// radius or half-width.
#ifndef TAVREX_ASSEMBLE_H
#define TAVREX_ASSEMBLE_H

#include "host/workspace.h"

// The ten n x n coefficient matrices, grouped by what they feed. Names are
// those of the box solver; the sphere solver's counterparts are noted.
//
// Entry (x, y) holds the term of row object x and partner y. Seven matrices
// are symmetric, so row x can be read as column x. The three denominator
// matrices are not (their terms divide by the size of x); they are stored
// transposed, the entry (x, y) at memory position (y, x), so that the terms
// of object x also lie in column x. The row pass then reads only columns.
struct Coefficients {
    double* vDiff;         // sphere: vDist        -> vMat
    double* vConst;        //                      -> vMat
    double* bUpperDiss;    //                      -> bMat
    double* bSpan;         // sphere: bUpperDist   -> bMat
    double* bLowerDiss;    //                      -> bMat
    double* denSpan;       // sphere: denUpperDist -> size denominator
    double* denPair;       //                      -> size denominator
    double* denLowerDiss;  //                      -> size denominator
    double* numUpperDiss;  //                      -> size numerator
    double* numSpan;       // sphere: numUpperDist -> size numerator
};

void coefficientsInit(Coefficients* cf, int n, Workspace& ws);

// Stores the pair (i, j) of a denominator matrix: value vij for row object
// i and vji for row object j, in the transposed layout described above.
inline void storeRowTerms(double* M, int n, int i, int j, double vij, double vji)
{
    M[j + i * n] = vij;
    M[i + j * n] = vji;
}

// Row sums and off-diagonal entries, object by object in ascending order.
void assembleRows(const Coefficients& cf, int n, double* vMat, double* bMat,
                  double* num, double* den);

#endif
