// Assembly of the majorization matrices, shared by both solvers. Each solver
// supplies the ten coefficients of a pair; this pass turns them, pair by pair,
// into the matrix that is decomposed (vMat), the right-hand-side matrix
// (bMat) and the two sums whose ratio is the new radius or half-width.
//
// The coefficients are never stored: row x of a coefficient matrix is only
// ever summed over its partners y in ascending order, and every pass over
// the pairs below brings each row its partners in that order, so the row
// sums are formed as the pairs go by.
#ifndef TAVREX_ASSEMBLE_H
#define TAVREX_ASSEMBLE_H

#include "host/workspace.h"

// The coefficients of the pair i < j, named as in the box solver (the sphere
// solver's names are noted). Seven are symmetric in the pair; the three
// denominator terms divide by the size of the row object and come twice,
// for row i and for row j.
struct PairCoefficients {
    double vDiff;          // sphere: vDist        -> vMat
    double vConst;         //                      -> vMat
    double bUpperDiss;     //                      -> bMat
    double bSpan;          // sphere: bUpperDist   -> bMat
    double bLowerDiss;     //                      -> bMat
    double denSpan[2];     // sphere: denUpperDist -> size denominator, rows i, j
    double denPair[2];     //                      -> size denominator
    double denLowerDiss[2];//                      -> size denominator
    double numUpperDiss;   //                      -> size numerator
    double numSpan;        // sphere: numUpperDist -> size numerator
};

// The results of one build and the row sums of vMat and bMat while they
// grow (kept apart from the diagonal so that they are read contiguously).
struct Majorization {
    int n;
    double* vMat;  // n x n
    double* bMat;  // n x n
    double* num;   // n: size numerator sums
    double* den;   // n: size denominator sums
    double* vSum;  // n
    double* bSum;  // n
};

// Doubles of workspace the results of order n take.
std::size_t majorizationSize(int n);

void majorizationInit(Majorization* m, int n, Workspace& ws);

// Builds vMat, bMat, num and den from coefficients(i, j), called once for
// every pair i < j. Each row term is grouped as a row of the coefficient
// matrices would add it:
//   vMat:  vDiff + vConst
//   bMat:  (bUpperDiss + bSpan) + bLowerDiss
//   den:   (denSpan + denPair) + denLowerDiss
//   num:   numUpperDiss + numSpan
// Off the diagonal vMat and bMat hold the negated pair term; the diagonal
// and num, den hold each row's sum over its partners in ascending order.
// (A coefficient matrix's diagonal is 0: its term would add +0 to a sum
// begun at +0, which is never -0, and change no bit, so it is left out.)
//
// The pairs are visited column by column (j ascending, then i < j
// ascending) so that the upper triangles of the inputs are read down their
// columns. Row j meets its partners i < j all in column j, its partners
// i > j one per later column: ascending either way.
template <class CoefficientsFn>
void assemble(const Majorization& m, CoefficientsFn coefficients)
{
    const int n = m.n;
    for (int j = 0; j < n; j++) {
        double* vCol = m.vMat + j * n;
        double* bCol = m.bMat + j * n;
        // Row j's sums start here, from its first partner.
        double vj = 0.0, bj = 0.0, numj = 0.0, denj = 0.0;
        for (int i = 0; i < j; i++) {
            const PairCoefficients c = coefficients(i, j);
            const double v = c.vDiff + c.vConst;
            const double b = (c.bUpperDiss + c.bSpan) + c.bLowerDiss;
            const double num = c.numUpperDiss + c.numSpan;
            vCol[i] = -v;
            m.vMat[j + i * n] = -v;
            bCol[i] = -b;
            m.bMat[j + i * n] = -b;

            m.vSum[i] += v;
            m.bSum[i] += b;
            m.num[i] += num;
            m.den[i] += (c.denSpan[0] + c.denPair[0]) + c.denLowerDiss[0];
            vj += v;
            bj += b;
            numj += num;
            denj += (c.denSpan[1] + c.denPair[1]) + c.denLowerDiss[1];
        }
        m.vSum[j] = vj;
        m.bSum[j] = bj;
        m.num[j] = numj;
        m.den[j] = denj;
    }
    for (int i = 0; i < n; i++) {
        m.vMat[i + i * n] = m.vSum[i];
        m.bMat[i + i * n] = m.bSum[i];
    }
}

#endif
