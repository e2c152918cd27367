// One evaluation over the fixed blocks, and the reduction in block order.
#include "engine/evaluate.h"

#include <cstring>

#include "engine/threads.h"

namespace engine {

std::size_t scratchLength(int n, int p, Model model, bool roots, bool gradient)
{
    std::size_t blocks = blockCount(n);
    std::size_t len = roots ? sizeCount(n, p, model) : 0;
    len += blocks;                                   // block stresses
    len += blocks * workLength(p);                    // box work
    if (gradient)
        len += blocks * gradientLength(n, p, model);
    return len;
}

int evaluate(const PairData& data, bool roots, int threads, double* stress,
             double* grad, double* scratch, int* first)
{
    const int n = data.n, p = data.p;
    const int blocks = blockCount(n);
    const std::size_t sizes = sizeCount(n, p, data.model);
    const std::size_t glen = gradientLength(n, p, data.model);
    PairData d = data;
    double* next = scratch;
    if (roots) {
        double* squared = next;
        for (std::size_t e = 0; e < sizes; e++)
            squared[e] = data.size[e] * data.size[e];
        d.size = squared;
        next += sizes;
    }
    double* blockStress = next;
    next += blocks;
    double* work = next;
    next += static_cast<std::size_t>(blocks) * workLength(p);
    double* blockGrad = grad ? next : nullptr;
    if (blockGrad)
        std::memset(blockGrad, 0, sizeof(double) * glen * blocks);
    splitRows(n, blocks, first);

    int ran = runBlocks(blocks, threads, [&](int b) {
        blockStress[b] = 0.0;
        double* g = blockGrad ? blockGrad + glen * b : nullptr;
        if (d.model == kBox)
            boxBlock(d, first[b], first[b + 1], &blockStress[b], g,
                     work + static_cast<std::size_t>(b) * workLength(p));
        else
            sphereBlock(d, first[b], first[b + 1], &blockStress[b], g);
    });

    double s = 0.0;
    for (int b = 0; b < blocks; b++)
        s += blockStress[b];
    *stress = s;
    if (!grad)
        return ran;
    // each entry sums its blocks in block order, from zero
    for (std::size_t e = 0; e < glen; e++)
        grad[e] = 0.0;
    for (int b = 0; b < blocks; b++) {
        const double* g = blockGrad + glen * b;
        for (std::size_t e = 0; e < glen; e++)
            grad[e] += g[e];
    }
    // chain rule for size = root^2
    if (roots) {
        double* gS = grad + static_cast<std::size_t>(n) * p;
        for (std::size_t e = 0; e < sizes; e++)
            gS[e] *= 2.0 * data.size[e];
    }
    return ran;
}

int distances(const PairData& d, int threads, double* lowerDist,
              double* upperDist, int* first)
{
    const int blocks = blockCount(d.n);
    splitRows(d.n, blocks, first);
    return runBlocks(blocks, threads, [&](int b) {
        if (d.model == kBox)
            boxDistanceBlock(d, first[b], first[b + 1], lowerDist, upperDist);
        else
            sphereDistanceBlock(d, first[b], first[b + 1], lowerDist,
                                upperDist);
    });
}

}  // namespace engine
