// The stress over every pair from the table, its gradient, and L-BFGS on it
// (refine.h).
#include "engine/refine.h"

#include <cmath>
#include <cstring>

#include "engine/place.h"
#include "engine/table_diss.h"
#include "engine/threads.h"

namespace engine {

namespace {

// One pair's term r = (lo - dL)^2 + (up - dU)^2, and with gi, gj non-null
// its gradient added to those of the two objects (centres then sizes,
// p + ns values each). With a_k = xi_k - xj_k and w_k = si_k + sj_k, a box
// has dL = sqrt(sum max(|a_k| - w_k, 0)^2) and dU = sqrt(sum (|a_k| +
// w_k)^2); a sphere dL = max(e - ri - rj, 0) and dU = e + ri + rj, with e
// the distance of the centres. dr/ddL = -2 (lo - dL), dr/ddU = -2 (up -
// dU); where a distance has no derivative (dL = 0, a_k = 0, e = 0) the
// zero subgradient is taken.
inline double pairTerm(int p, bool sphere, const double* xi, const double* si,
                       const double* xj, const double* sj, double lo, double up,
                       double* gi, double* gj)
{
    double dL, dU;
    const double e = pairDist(p, sphere, xi, si, xj, sj, &dL, &dU);
    if (gi && sphere) {
        const double cL = dL > 0.0 ? -2.0 * (lo - dL) : 0.0;
        const double cU = -2.0 * (up - dU);
        if (e > 0.0) {
            const double ce = (cL + cU) / e;
            for (int k = 0; k < p; k++) {
                const double t = ce * (xi[k] - xj[k]);
                gi[k] += t;
                gj[k] -= t;
            }
        }
        gi[p] += cU - cL;
        gj[p] += cU - cL;
    } else if (gi) {
        // dr/dg_k and dr/dt_k, g_k = max(|a_k| - w_k, 0), t_k = |a_k| + w_k
        const double cL = dL > 0.0 ? -2.0 * (lo - dL) / dL : 0.0;
        const double cU = dU > 0.0 ? -2.0 * (up - dU) / dU : 0.0;
        for (int k = 0; k < p; k++) {
            const double a = xi[k] - xj[k];
            const double sg = a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
            const double w = si[k] + sj[k];
            const double g = std::fabs(a) - w > 0.0 ? std::fabs(a) - w : 0.0;
            const double t = std::fabs(a) + w;
            const double dx = (cL * g + cU * t) * sg;
            const double ds = cU * t - cL * g;
            gi[k] += dx;
            gj[k] -= dx;
            gi[p + k] += ds;
            gj[p + k] += ds;
        }
    }
    return (lo - dL) * (lo - dL) + (up - dU) * (up - dU);
}

// The first block of group g of G over `blocks` blocks of kTableRows rows:
// the groups split the pairs i < j about evenly (block b holds the rows
// from b kTableRows on, row i the n - 1 - i pairs after it), depending on n
// alone.
int groupStart(int n, int blocks, int G, int g)
{
    if (g <= 0)
        return 0;
    if (g >= G)
        return blocks;
    const double total = 0.5 * static_cast<double>(n) * (n - 1);
    const double goal = total * g / G;
    // pairs before row i: i (n - 1) - i (i - 1) / 2
    int b = 0;
    while (b < blocks) {
        const double i = static_cast<double>(b) * kTableRows;
        if (i * (n - 1) - i * (i - 1) / 2 >= goal)
            break;
        b++;
    }
    return b;
}

struct Context {
    const RefineProblem* P;
    int threads;
    double* work;
    double first;  // the stress of the first evaluation
    bool started;
    const RefineHooks* hooks;
};

double objective(void* ctx, const double* par, double* g)
{
    Context* c = static_cast<Context*>(ctx);
    const RefineHooks& h = *c->hooks;
    if (h.poll)
        h.poll();  // between two passes, never inside one
    const double f =
        h.stress ? h.stress(h.ctx, par, g)
                 : refineStress(*c->P, par, c->threads, g, nullptr, nullptr,
                                c->work);
    if (!c->started) {
        c->first = f;
        c->started = true;
    }
    return f;
}

void stepped(void* ctx)
{
    const RefineHooks& h = *static_cast<Context*>(ctx)->hooks;
    if (h.step)
        h.step(h.ctx);
}

}  // namespace

int refineBlocks(int n)
{
    return (n + kTableRows - 1) / kTableRows;
}

int refineGroups(int n)
{
    const int blocks = refineBlocks(n);
    return blocks < kRefineGroups ? blocks : kRefineGroups;
}

int refineGroupStart(int n, int g)
{
    return groupStart(n, refineBlocks(n), refineGroups(n), g);
}

int refineGroupRow(int n, int g)
{
    const int b = refineGroupStart(n, g);
    return b < refineBlocks(n) ? b * kTableRows : n;
}

void refineGroup(const RefineProblem& P, const double* par, int g,
                 bool gradient, bool local, double* buf, int bufFirst,
                 double* sums)
{
    const int n = P.n, p = P.p, q = P.q, ns = refineSizes(P);
    const int width = refineWidth(P);
    const std::size_t held = static_cast<std::size_t>(n - P.first);
    // row i of the table and of the configuration at i - P.first
    const double* x = par;
    const double* s = par + held * p;
    if (local)
        std::memset(buf, 0,
                    sizeof(double) * static_cast<std::size_t>(n - bufFirst) *
                        width);
    const int from = refineGroupStart(n, g), to = refineGroupStart(n, g + 1);
    for (int b = from; b < to; b++) {
        double r = 0.0, d = 0.0;
        const int last = (b + 1) * kTableRows < n ? (b + 1) * kTableRows : n;
        for (int i = b * kTableRows; i < last; i++) {
            const std::size_t ih = static_cast<std::size_t>(i - P.first);
            for (int j = i + 1; j < n; j++) {
                const std::size_t jh = static_cast<std::size_t>(j - P.first);
                double lo, up;
                if (!rowDiss(q, P.centre + ih * q, P.half + ih * q, 1,
                             P.centre + jh * q, P.half + jh * q, 1, &lo, &up))
                    continue;
                // the pair's gradient straight into the group's rows
                double* bi = buf + static_cast<std::size_t>(i - bufFirst) * width;
                double* bj = buf + static_cast<std::size_t>(j - bufFirst) * width;
                const double t = pairTerm(p, P.sphere, x + ih * p, s + ih * ns,
                                          x + jh * p, s + jh * ns, lo, up,
                                          gradient ? bi : nullptr,
                                          gradient ? bj : nullptr);
                r += t;
                d += lo * lo + up * up;
                if (local) {
                    bi[p + ns] += t;
                    bj[p + ns] += t;
                }
            }
        }
        sums[2 * (b - from)] = r;
        sums[2 * (b - from) + 1] = d;
    }
}

double refineAdd(const RefineProblem& P, const double* const* buf,
                 const int* from, const double* sums, double* grad,
                 double* share, double* norm)
{
    const int n = P.n, p = P.p, ns = refineSizes(P);
    const int width = refineWidth(P);
    const std::size_t nn = n;
    const int blocks = refineBlocks(n), G = refineGroups(n);
    double r = 0.0, d = 0.0;
    for (int b = 0; b < blocks; b++) {
        r += sums[2 * b];
        d += sums[2 * b + 1];
    }
    if (norm)
        *norm = d;
    // a group's value of row i, zero before the rows it holds
    auto at = [&](int g, int i, int k) {
        return i >= from[g]
                   ? buf[g][static_cast<std::size_t>(i - from[g]) * width + k]
                   : 0.0;
    };
    // the groups' buffers added in group order
    if (grad)
        for (int i = 0; i < n; i++)
            for (int k = 0; k < p + ns; k++) {
                double v = 0.0;
                for (int g = 0; g < G; g++)
                    v += at(g, i, k);
                // centres first, then sizes, each by rows
                if (k < p)
                    grad[static_cast<std::size_t>(i) * p + k] = v;
                else
                    grad[nn * p + static_cast<std::size_t>(i) * ns + (k - p)] =
                        v;
            }
    if (share)
        for (int i = 0; i < n; i++) {
            double v = 0.0;
            for (int g = 0; g < G; g++)
                v += at(g, i, p + ns);
            share[i] = v;
        }
    return r;
}

std::size_t refineStressWork(const RefineProblem& P)
{
    const std::size_t n = P.n;
    const std::size_t blocks = (n + kTableRows - 1) / kTableRows;
    // each group's gradient and shares, and two sums per block
    return kRefineGroups * n * (P.p + refineSizes(P) + 1) + 2 * blocks;
}

double refineStress(const RefineProblem& P, const double* par, int threads,
                    double* grad, double* share, double* norm, double* work)
{
    const int n = P.n;
    const std::size_t nn = n;
    const std::size_t width = refineWidth(P);
    const int G = refineGroups(n);
    double* buffers = work;
    double* sums = buffers + kRefineGroups * nn * width;
    const bool local = grad != nullptr || share != nullptr;
    runBlocks(G, threads, [&](int g) {
        refineGroup(P, par, g, grad != nullptr, local, buffers + g * nn * width,
                    0, sums + 2 * refineGroupStart(n, g));
    });
    const double* buf[kRefineGroups];
    int from[kRefineGroups];
    for (int g = 0; g < G; g++) {
        buf[g] = buffers + g * nn * width;
        from[g] = 0;
    }
    return refineAdd(P, buf, from, sums, grad, share, norm);
}

std::size_t refineWork(const RefineProblem& P, int m, bool outside)
{
    return (outside ? 0 : refineStressWork(P)) +
           lbfgsWorkLength(static_cast<int>(refineParams(P)), m);
}

RefineResult refine(const RefineProblem& P, double* par, int maxit,
                    double tol, int m, int threads, double* work,
                    const RefineHooks& hooks)
{
    Context c{&P, threads, work, 0.0, false, &hooks};
    const int npar = static_cast<int>(refineParams(P));
    const LbfgsResult r = lbfgsMinimiseStepped(
        npar, P.n * P.p, true, par, objective, &c, m, maxit, -tol, 0.0,
        work + (hooks.stress ? 0 : refineStressWork(P)), stepped);
    return RefineResult{c.first, r.f, r.iterations, r.evaluations, r.status};
}

}  // namespace engine
