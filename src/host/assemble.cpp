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
        const int ii = at(i, i, n);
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

        double numSum = 0.0, vSum = 0.0, denSum = 0.0, bSum = 0.0;
        for (int c = 0; c < n; c++) {
            const int ic = at(i, c, n);
            numSum += cf.numUpperDiss[ic] + cf.numSpan[ic];
            vSum += cf.vDiff[ic] + cf.vConst[ic];
            denSum += (cf.denSpan[ic] + cf.denPair[ic]) + cf.denLowerDiss[ic];
            bSum += (cf.bUpperDiss[ic] + cf.bSpan[ic]) + cf.bLowerDiss[ic];
        }
        num[i] = numSum;
        vMat[ii] = vSum;
        den[i] = denSum;
        bMat[ii] = bSum;

        for (int j = i + 1; j < n; j++) {
            const int ij = at(i, j, n), ji = at(j, i, n);
            vMat[ij] = -(cf.vDiff[ij] + cf.vConst[ij]);
            vMat[ji] = -(cf.vDiff[ji] + cf.vConst[ji]);
            bMat[ij] = -((cf.bUpperDiss[ij] + cf.bSpan[ij]) + cf.bLowerDiss[ij]);
            bMat[ji] = -((cf.bUpperDiss[ji] + cf.bSpan[ji]) + cf.bLowerDiss[ji]);
        }
    }
}
