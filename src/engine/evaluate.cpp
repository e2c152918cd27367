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
    splitRows(n, blocks, first);

    // each block clears its own buffer on the thread that fills it, so
    // that the buffer's lines start in that thread's cache
    int ran = runBlocks(blocks, threads, [&](int b) {
        blockStress[b] = 0.0;
        double* g = blockGrad ? blockGrad + glen * b : nullptr;
        if (g)
            std::memset(g, 0, sizeof(double) * glen);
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
    // Each entry sums its blocks in block order, from zero, then takes the
    // chain rule for size = root^2. The entries are cut into as many
    // stretches as there are blocks, summed on the threads: which thread
    // sums an entry changes nothing in it.
    const std::size_t centres = static_cast<std::size_t>(n) * p;
    runBlocks(blocks, threads, [&](int c) {
        const std::size_t lo = glen * c / blocks, hi = glen * (c + 1) / blocks;
        for (std::size_t e = lo; e < hi; e++)
            grad[e] = 0.0;
        for (int b = 0; b < blocks; b++) {
            const double* g = blockGrad + glen * b;
            for (std::size_t e = lo; e < hi; e++)
                grad[e] += g[e];
        }
        if (roots)
            for (std::size_t e = lo < centres ? centres : lo; e < hi; e++)
                grad[e] *= 2.0 * data.size[e - centres];
    });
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
