// Row pass shared by both solvers. The pair pass fills ten coefficient
// matrices; this pass turns them into the matrix that is decomposed (vMat),
// the right-hand-side matrix (bMat) and the two sums whose ratio is the new
// radius or half-width.
#ifndef TAVREX_ASSEMBLE_H
#define TAVREX_ASSEMBLE_H

#include "host/workspace.h"

// The ten n x n coefficient matrices, grouped by what they feed. Names are
// those of the box solver; the sphere solver's counterparts are noted.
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

// Row sums and off-diagonal entries, row by row in ascending order.
void assembleRows(const Coefficients& cf, int n, double* vMat, double* bMat,
                  double* num, double* den);

#endif
