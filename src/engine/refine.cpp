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
    if (sphere) {
        double e2 = 0.0;
        for (int k = 0; k < p; k++) {
            const double D = xi[k] - xj[k];
            e2 += D * D;
        }
        const double e = std::sqrt(e2);
        const double gap = e - si[0] - sj[0];
        const double dL = gap > 0.0 ? gap : 0.0;
        const double dU = e + si[0] + sj[0];
        if (gi) {
            const double cL = gap > 0.0 ? -2.0 * (lo - dL) : 0.0;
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
        }
        return (lo - dL) * (lo - dL) + (up - dU) * (up - dU);
    }
    double sumL = 0.0, sumU = 0.0;
    for (int k = 0; k < p; k++) {
        const double a = std::fabs(xi[k] - xj[k]);
        const double w = si[k] + sj[k];
        const double g = a - w > 0.0 ? a - w : 0.0;
        sumL += g * g;
        sumU += (a + w) * (a + w);
    }
    const double dL = std::sqrt(sumL);
    const double dU = std::sqrt(sumU);
    if (gi) {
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
    void (*poll)();
};

double objective(void* ctx, const double* par, double* g)
{
    Context* c = static_cast<Context*>(ctx);
    if (c->poll)
        c->poll();  // between two passes, never inside one
    const double f =
        refineStress(*c->P, par, c->threads, g, nullptr, nullptr, c->work);
    if (!c->started) {
        c->first = f;
        c->started = true;
    }
    return f;
}

}  // namespace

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
    const int n = P.n, p = P.p, q = P.q, ns = refineSizes(P);
    const int width = p + ns + 1;  // a row of a group's buffer
    const std::size_t nn = n;
    const double* x = par;
    const double* s = par + nn * p;
    const int blocks = (n + kTableRows - 1) / kTableRows;
    const int G = blocks < kRefineGroups ? blocks : kRefineGroups;
    double* buffers = work;
    double* sums = buffers + kRefineGroups * nn * width;
    const bool local = grad != nullptr || share != nullptr;

    auto group = [&](int g) {
        double* buf = buffers + g * nn * width;
        if (local)
            std::memset(buf, 0, sizeof(double) * nn * width);
        const int to = groupStart(n, blocks, G, g + 1);
        for (int b = groupStart(n, blocks, G, g); b < to; b++) {
            double r = 0.0, d = 0.0;
            const int last = (b + 1) * kTableRows < n ? (b + 1) * kTableRows : n;
            for (int i = b * kTableRows; i < last; i++) {
                const std::size_t iq = static_cast<std::size_t>(i) * q;
                for (int j = i + 1; j < n; j++) {
                    const std::size_t jq = static_cast<std::size_t>(j) * q;
                    double lo, up;
                    if (!rowDiss(q, P.centre + iq, P.half + iq, 1, P.centre + jq,
                                 P.half + jq, 1, &lo, &up))
                        continue;
                    // the pair's gradient straight into the group's rows
                    double* bi = buf + static_cast<std::size_t>(i) * width;
                    double* bj = buf + static_cast<std::size_t>(j) * width;
                    const bool want = grad != nullptr;
                    const double t = pairTerm(
                        p, P.sphere, x + static_cast<std::size_t>(i) * p,
                        s + static_cast<std::size_t>(i) * ns,
                        x + static_cast<std::size_t>(j) * p,
                        s + static_cast<std::size_t>(j) * ns, lo, up,
                        want ? bi : nullptr, want ? bj : nullptr);
                    r += t;
                    d += lo * lo + up * up;
                    if (local) {
                        bi[p + ns] += t;
                        bj[p + ns] += t;
                    }
                }
            }
            sums[2 * b] = r;
            sums[2 * b + 1] = d;
        }
    };
    runBlocks(G, threads, group);

    double r = 0.0, d = 0.0;
    for (int b = 0; b < blocks; b++) {
        r += sums[2 * b];
        d += sums[2 * b + 1];
    }
    if (norm)
        *norm = d;
    // the groups' buffers added in group order
    if (grad)
        for (int i = 0; i < n; i++)
            for (int k = 0; k < p + ns; k++) {
                double v = 0.0;
                for (int g = 0; g < G; g++)
                    v += buffers[(g * nn + i) * width + k];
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
                v += buffers[(g * nn + i) * width + p + ns];
            share[i] = v;
        }
    return r;
}

std::size_t refineWork(const RefineProblem& P, int m)
{
    return refineStressWork(P) +
           lbfgsWorkLength(static_cast<int>(refineParams(P)), m);
}

RefineResult refine(const RefineProblem& P, double* par, int maxit,
                    double tol, int m, int threads, double* work,
                    void (*poll)())
{
    Context c{&P, threads, work, 0.0, false, poll};
    const int npar = static_cast<int>(refineParams(P));
    const LbfgsResult r =
        lbfgsMinimise(npar, P.n * P.p, true, par, objective, &c, m, maxit,
                      -tol, 0.0, work + refineStressWork(P));
    return RefineResult{c.first, r.f, r.iterations, r.evaluations, r.status};
}

}  // namespace engine
