#include "host/assemble.h"
#include "host/pairs.h"

void coefficientsInit(Coefficients* cf, int n, Workspace& ws)
{
    std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    cf->vDiff = ws.take(nn);
    cf->vConst = ws.take(nn);
    cf->bUpperDiss = ws.take(nn);
    cf->bSpan = ws.take(nn);
    cf->bLowerDiss = ws.take(nn);
    cf->denSpan = ws.take(nn);
    cf->denPair = ws.take(nn);
    cf->denLowerDiss = ws.take(nn);
    cf->numUpperDiss = ws.take(nn);
    cf->numSpan = ws.take(nn);
}

void assembleRows(const Coefficients& cf, int n, double* vMat, double* bMat,
                  double* num, double* den)
{
    for (int i = 0; i < n; i++) {
        const int col = i * n;
        const int ii = col + i;
        cf.vDiff[ii] = 0.0;
        cf.vConst[ii] = 0.0;
        cf.bUpperDiss[ii] = 0.0;
        cf.bSpan[ii] = 0.0;
        cf.bLowerDiss[ii] = 0.0;
        cf.denSpan[ii] = 0.0;
        cf.denPair[ii] = 0.0;
        cf.denLowerDiss[ii] = 0.0;
        cf.numUpperDiss[ii] = 0.0;
        cf.numSpan[ii] = 0.0;

        // Row i of every coefficient matrix is column i in memory (see the
        // layout in assemble.h); the partners c are summed in ascending order.
        double numSum = 0.0, vSum = 0.0, denSum = 0.0, bSum = 0.0;
        for (int c = 0; c < n; c++) {
            const int ic = col + c;
            numSum += cf.numUpperDiss[ic] + cf.numSpan[ic];
            vSum += cf.vDiff[ic] + cf.vConst[ic];
            denSum += (cf.denSpan[ic] + cf.denPair[ic]) + cf.denLowerDiss[ic];
            bSum += (cf.bUpperDiss[ic] + cf.bSpan[ic]) + cf.bLowerDiss[ic];
        }
        num[i] = numSum;
        vMat[ii] = vSum;
        den[i] = denSum;
        bMat[ii] = bSum;

        // Off-diagonal entries (c, i) of column i, from the (c, i) entries.
        for (int c = 0; c < n; c++) {
            if (c == i)
                continue;
            const int ci = col + c;
            vMat[ci] = -(cf.vDiff[ci] + cf.vConst[ci]);
            bMat[ci] = -((cf.bUpperDiss[ci] + cf.bSpan[ci]) + cf.bLowerDiss[ci]);
        }
    }
}
