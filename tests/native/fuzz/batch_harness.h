// The default fit's core without R: the batch of starts and its search
// (search.h), the limited-memory BFGS (lbfgs.h), the moves, and the three
// models the .Call layer hands the batch (one configuration, nested levels,
// several sources), with hooks that stand in for the layer's own
// (search_call.cpp):
//   - minimise: L-BFGS on the normalized stress, the sizes as roots or
//     bounded at zero, exactly as search_call.cpp sets it up; the k-th
//     minimisation can be made to fail;
//   - a deterministic generator for the moves;
//   - an interrupt that fires at the k-th check; as in search_call.cpp the
//     objective asks every few evaluations, so an interrupt also cuts a fit
//     short (its objective turns NaN), and once fired it stays.
// Every buffer the batch and the models write is a heap block of exactly
// the length the engine asks for (Vec, IntBuf), so AddressSanitizer reports
// any access past one.
#ifndef TAVREX_FUZZ_BATCH_HARNESS_H
#define TAVREX_FUZZ_BATCH_HARNESS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "checks.h"
#include "engine/evaluate.h"
#include "engine/lbfgs.h"
#include "engine/nested.h"
#include "engine/search.h"
#include "engine/sources_pass.h"

namespace fuzz {

// n ints in one heap block of exactly that length.
class IntBuf {
public:
    explicit IntBuf(std::size_t n) : n_(n), v_(new int[n]) { std::fill(v_.get(), v_.get() + n, -7); }
    int* data() { return v_.get(); }
    const int* data() const { return v_.get(); }
    std::size_t size() const { return n_; }
    int operator[](std::size_t e) const { return v_[e]; }
    bool operator==(const IntBuf& o) const
    {
        return n_ == o.n_ && std::equal(v_.get(), v_.get() + n_, o.v_.get());
    }

private:
    std::size_t n_;
    std::unique_ptr<int[]> v_;
};

enum BatchKind { kIntervalFit = 0, kNestedFit = 1, kSourcesFit = 2 };

// A problem of one of the three models: K matrices of dissimilarities and
// weights (K = 1 for one configuration; levels, inner first, for the nested
// model; sources for several sources, each with q weights).
struct BatchProblem {
    int kind = kIntervalFit;
    int n = 2, p = 1, K = 1, q = 0;
    engine::Model model = engine::kBox;
    bool weighted = false;
    double scale = 1.0;
    int threads = 1;
    std::vector<Vec> lower, upper, weight;
    Vec levelWeight{0};

    int npar() const
    {
        const std::size_t ns = engine::sizeCount(n, p, model);
        const std::size_t np = static_cast<std::size_t>(n) * p;
        if (kind == kNestedFit)
            return static_cast<int>(engine::nestedLength(n, p, model, K));
        if (kind == kSourcesFit)
            return static_cast<int>(np + ns + static_cast<std::size_t>(K) * q);
        return static_cast<int>(np + ns);
    }
    int nfree() const { return n * p; }
};

// The model the batch sees, its scratch of exactly the engine's lengths.
class BatchModel {
public:
    explicit BatchModel(const BatchProblem& pb)
        : pb_(pb), lowerPtr_(pb.K), upperPtr_(pb.K), weightPtr_(pb.K), scratch_(scratchLength()),
          ints_(intLength()), mean_(pb.p)
    {
        for (int k = 0; k < pb.K; k++) {
            lowerPtr_[k] = pb.lower[k].data();
            upperPtr_[k] = pb.upper[k].data();
            weightPtr_[k] = pb.weighted ? pb.weight[k].data() : nullptr;
        }
    }

    engine::SearchModel model()
    {
        return engine::SearchModel{this, pb_.npar(), pb_.nfree(), stress, move};
    }

    // Stress at x (sizes as roots when `roots`), the gradient into grad when
    // not null.
    static double stress(void* ctx, const double* x, bool roots, double* grad)
    {
        BatchModel* m = static_cast<BatchModel*>(ctx);
        const BatchProblem& pb = m->pb_;
        double s = sentinel();
        if (pb.kind == kIntervalFit) {
            const engine::PairData d{pb.n, pb.p, pb.model, x, x + pb.nfree(),
                                     pb.lower[0].data(), pb.upper[0].data(),
                                     pb.weighted ? pb.weight[0].data() : nullptr, pb.scale};
            engine::evaluate(d, roots, pb.threads, &s, grad, m->scratch_.data(),
                             m->ints_.data());
        } else if (pb.kind == kNestedFit) {
            engine::NestedData d{pb.n, pb.p, pb.model, pb.K, x, x + pb.nfree(),
                                 m->lowerPtr_.data(), m->upperPtr_.data(),
                                 m->weightPtr_.data(), pb.levelWeight.data(), pb.scale};
            engine::nestedEvaluate(d, roots, pb.threads, &s, nullptr, grad,
                                   m->scratch_.data(), m->ints_.data());
        } else {
            s = engine::sourcesStress(m->sources(), x, roots, grad, nullptr,
                                      m->scratch_.data(), m->ints_.data());
        }
        return s;
    }

    // The moves of search_call.cpp and sources_call.cpp; the nested model's
    // (nested_call.cpp, R's layer) are stood in for by a move of the centres
    // and the first level's increments, which keeps every increment >= 0.
    static void move(void* ctx, double* x, int kind, double amount,
                     const engine::SearchHooks& h)
    {
        BatchModel* m = static_cast<BatchModel*>(ctx);
        engine::moveConfiguration(x, m->pb_.n, m->pb_.p, m->pb_.model, kind, amount, h,
                                  m->mean_.data());
    }

    engine::SourcesData sources() const
    {
        return engine::SourcesData{pb_.n, pb_.p, pb_.K, pb_.q, pb_.model,
                                   lowerPtr_.data(), upperPtr_.data(), weightPtr_.data(),
                                   pb_.scale, pb_.threads};
    }

private:
    std::size_t scratchLength() const
    {
        if (pb_.kind == kNestedFit)
            return engine::nestedScratchLength(pb_.n, pb_.p, pb_.model, pb_.K);
        if (pb_.kind == kSourcesFit)
            return engine::sourcesScratchLength(sources());
        return engine::scratchLength(pb_.n, pb_.p, pb_.model, true, true);
    }
    std::size_t intLength() const
    {
        if (pb_.kind == kSourcesFit)
            return engine::sourcesIntLength(sources());
        return static_cast<std::size_t>(engine::blockCount(pb_.n)) + 1;
    }

    const BatchProblem& pb_;
    std::vector<const double*> lowerPtr_, upperPtr_, weightPtr_;
    Vec scratch_;
    IntBuf ints_;
    Vec mean_;
};

// The settings of search_call.cpp's fits that its control vector carries
// beside the batch's own (SearchControl).
struct FitSettings {
    double norm = 1.0;
    double tol = 1e-10;      // the fits' stopping rule
    int memory = 10;         // pairs kept by L-BFGS
    double rootFloor = 1e-4;
    int checkEvery = 4;      // evaluations between two interrupt checks
};

// Faults a run injects: the interrupt check and the minimisation (0-based)
// that fire and fail; -1 for none.
struct Faults {
    long interruptAt = -1;
    long failAt = -1;
};

// The hooks of search_call.cpp without R.
class BatchHooks {
public:
    BatchHooks(const engine::SearchModel& m, const FitSettings& fs, const Faults& f,
               std::uint64_t seed)
        : m_(m), fs_(fs), f_(f), state_(seed * 0x9e3779b97f4a7c15ULL + 1), par_(m.npar),
          work_(static_cast<long>(engine::lbfgsWorkLength(m.npar, fs.memory)))
    {
    }

    engine::SearchHooks hooks()
    {
        return engine::SearchHooks{this, minimise, unif, normal, index, interrupted, keepHistory};
    }

    long checks = 0;         // interrupt checks made
    long minimisations = 0;  // fits asked for
    long kept = 0;           // histories kept
    bool fired = false;      // the interrupt fired
    int keptCount = -1;      // evaluations of the fit last kept

private:
    bool check()
    {
        if (!fired)
            fired = checks++ == f_.interruptAt;
        return fired;
    }

    static double objective(void* ctx, const double* x, double* g)
    {
        BatchHooks* c = static_cast<BatchHooks*>(ctx);
        if (!c->fired && (c->count_ + 1) % c->fs_.checkEvery == 0)
            c->check();
        if (c->fired)
            return std::nan("");  // the fit stops: no step decreases a NaN
        const double s = c->m_.stress(c->m_.ctx, x, c->roots_, g);
        for (int e = 0; e < c->m_.npar; e++)
            g[e] /= c->fs_.norm;
        c->count_++;
        return s / c->fs_.norm;
    }

    static engine::FitOutcome minimise(void* ctx, double* x, bool bounded, int itmax,
                                       double tol)
    {
        BatchHooks* c = static_cast<BatchHooks*>(ctx);
        const int np = c->m_.nfree, npar = c->m_.npar;
        double* par = c->par_.data();
        std::memcpy(par, x, sizeof(double) * np);
        for (int e = np; e < npar; e++)
            par[e] = bounded ? std::fmax(x[e], 0.0)
                             : std::sqrt(std::fmax(x[e], c->fs_.rootFloor * c->fs_.rootFloor));
        c->roots_ = !bounded;
        c->count_ = 0;
        const engine::LbfgsResult r = engine::lbfgsMinimise(
            npar, np, bounded, par, objective, c, c->fs_.memory, itmax,
            tol != 0.0 ? tol : c->fs_.tol, 1e-14, c->work_.data());
        engine::FitOutcome out;
        out.evaluations = c->count_;
        out.failed = r.status == engine::kNonFinite || c->fired;
        if (c->minimisations++ == c->f_.failAt)
            out.failed = true;
        out.converged = r.status == engine::kConverged && !out.failed;
        std::memcpy(x, par, sizeof(double) * np);
        for (int e = np; e < npar; e++)
            x[e] = bounded ? par[e] : par[e] * par[e];
        out.stress = c->m_.stress(c->m_.ctx, x, false, nullptr);
        return out;
    }

    // splitmix64: the same numbers on every machine.
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    static double unif(void* ctx)
    {
        // (0, 1): 53 bits, never 0
        return (static_cast<double>(static_cast<BatchHooks*>(ctx)->next() >> 11) + 0.5) *
               0x1.0p-53;
    }
    static double normal(void* ctx)
    {
        const double u = unif(ctx), v = unif(ctx);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    static int index(void* ctx, int k)
    {
        if (k < 1)
            fail("index hook asked for one of %d", k);
        return static_cast<int>(static_cast<BatchHooks*>(ctx)->next() % static_cast<unsigned>(k));
    }
    static bool interrupted(void* ctx) { return static_cast<BatchHooks*>(ctx)->check(); }
    static void keepHistory(void* ctx)
    {
        BatchHooks* c = static_cast<BatchHooks*>(ctx);
        c->kept++;
        c->keptCount = c->count_;
    }

    const engine::SearchModel& m_;
    FitSettings fs_;
    Faults f_;
    std::uint64_t state_;
    Vec par_, work_;
    bool roots_ = true;
    int count_ = 0;
};

// What a batch left: its result and every buffer of SearchWork.
struct BatchRun {
    engine::SearchResult r{};
    Vec startPar, startStress, bestPar, originPar, movePar, start0, originEnd;
    IntBuf startEvals, startStatus, startConverged, order, adopted;
    long checks = 0, minimisations = 0;
    bool fired = false;

    BatchRun(int npar, int k)
        : startPar(static_cast<long>(npar) * k), startStress(k), bestPar(npar),
          originPar(npar), movePar(npar), start0(npar), originEnd(k), startEvals(k),
          startStatus(k), startConverged(k), order(k), adopted(2 * engine::kMoveKinds)
    {
    }

    engine::SearchWork work()
    {
        return engine::SearchWork{startPar.data(),       startStress.data(), startEvals.data(),
                                  startStatus.data(),    startConverged.data(), bestPar.data(),
                                  originPar.data(),      movePar.data(),     start0.data(),
                                  originEnd.data(),      order.data(),       adopted.data()};
    }
};

inline std::unique_ptr<BatchRun> runBatch(const BatchProblem& pb, const Vec& starts, int nstart,
                                          const engine::SearchControl& ctl,
                                          const FitSettings& fs, const Faults& f,
                                          std::uint64_t seed,
                                          void (*around)(bool) = nullptr)
{
    BatchModel bm(pb);
    const engine::SearchModel m = bm.model();
    BatchHooks h(m, fs, f, seed);
    std::unique_ptr<BatchRun> run(new BatchRun(m.npar, nstart));
    engine::SearchWork w = run->work();
    const engine::SearchHooks hooks = h.hooks();
    if (around)  // (a fault program arms its faults for the batch alone)
        around(true);
    run->r = engine::runSearch(m, fs.norm, starts.data(), nstart, ctl, hooks, w);
    if (around)
        around(false);
    run->checks = h.checks;
    run->minimisations = h.minimisations;
    run->fired = h.fired;
    return run;
}

// Bitwise equality of everything two runs return.
inline bool sameRun(const BatchRun& a, const BatchRun& b)
{
    const engine::SearchResult &x = a.r, &y = b.r;
    return x.status == y.status && x.nfitted == y.nfitted && x.best == y.best &&
           x.searchWon == y.searchWon && sameBits(x.bestStress, y.bestStress) &&
           x.bestEvaluations == y.bestEvaluations && x.bestConverged == y.bestConverged &&
           x.moves == y.moves && x.rounds == y.rounds && sameBits(x.evaluations, y.evaluations) &&
           x.origins == y.origins && a.startStress.sameBitsAs(b.startStress) &&
           a.bestPar.sameBitsAs(b.bestPar) && a.startEvals == b.startEvals &&
           a.startStatus == b.startStatus && a.startConverged == b.startConverged &&
           a.adopted == b.adopted &&
           // only the fitted starts' columns are written
           [&] {
               const std::size_t npar = a.bestPar.size();
               for (int j = 0; j < x.nfitted; j++)
                   for (std::size_t e = 0; e < npar; e++)
                       if (a.startStatus[j] != 4 &&
                           !sameBits(a.startPar[j * npar + e], b.startPar[j * npar + e]))
                           return false;
               return true;
           }();
}

// What every batch must leave, whatever its input: a status of 0, 1 or 2;
// the best, when there is one, the lowest of the starts kept, its stress
// the model's at bestPar bit for bit and finite, no size negative; each
// start's status 0..4, a stress for those kept and NaN for the rest; the
// counts within their ranges; an interrupt that fired reported as one.
inline void checkBatch(const BatchProblem& pb, const BatchRun& run, int nstart)
{
    const engine::SearchResult& r = run.r;
    const int npar = pb.npar();
    if (r.status < 0 || r.status > 2)
        fail("batch status %d", r.status);
    if (run.fired && r.status != 1)
        fail("the interrupt fired but the batch reports status %d", r.status);
    if (!run.fired && r.status == 1)
        fail("status 1 without an interrupt");
    if (r.nfitted < 0 || r.nfitted > nstart)
        fail("nfitted %d of %d starts", r.nfitted, nstart);
    if (r.best < -1 || r.best >= nstart)
        fail("best %d of %d starts", r.best, nstart);
    if (r.moves < 0 || r.rounds < 0 || !(r.evaluations >= 0) || r.origins < 0 ||
        r.origins > nstart)
        fail("counts: moves %d, rounds %d, evaluations %g, origins %d", r.moves, r.rounds,
             r.evaluations, r.origins);
    if (r.status == 2 && r.best != -1)
        fail("status 2 with a best start %d", r.best);
    if (r.status == 1)
        return;  // what was done so far: checked against a whole run by the caller
    for (int e = 0; e < 2 * engine::kMoveKinds; e++)
        if (run.adopted[e] < 0 || run.adopted[e] > r.moves)
            fail("adopted[%d] = %d of %d moves", e, run.adopted[e], r.moves);
    double lowest = INFINITY;
    for (int j = 0; j < nstart; j++) {
        const int st = run.startStatus[j];
        if (st < 0 || st > 4)
            fail("start %d: status %d", j, st);
        if (j >= r.nfitted && st != 3 && st != 4)
            fail("start %d after the last fitted (%d) has status %d", j, r.nfitted, st);
        const double s = run.startStress[j];
        if (st <= 2) {
            if (!std::isfinite(s))
                fail("start %d kept (status %d) with stress %g", j, st, s);
            lowest = std::fmin(lowest, s);
        } else if (!std::isnan(s)) {
            fail("start %d lost (status %d) with stress %g", j, st, s);
        }
    }
    if (r.best < 0) {
        if (r.status != 2 || std::isfinite(lowest))
            fail("no best, status %d, lowest start %g", r.status, lowest);
        return;
    }
    if (!std::isfinite(r.bestStress) || !(r.bestStress <= lowest))
        fail("best stress %.17g, lowest start %.17g", r.bestStress, lowest);
    // (a NaN size the stress does not see, behind pairs of weight 0, may
    // stay NaN)
    for (int e = pb.nfree(); e < npar; e++)
        if (run.bestPar[e] < 0.0)
            fail("best size or weight %d: %g", e, run.bestPar[e]);
    BatchModel bm(pb);
    const double again = BatchModel::stress(&bm, run.bestPar.data(), false, nullptr);
    if (!sameBits(again, r.bestStress))
        fail("best stress %a, the model's at bestPar %a", r.bestStress, again);
}

// A problem of `kind` whose dissimilarities are those of random boxes or
// spheres (lower < upper, all positive), with K levels (nested: the inner
// level the outer shrunk) or sources (each its own stretch), weights in
// [0.5, 2) with every seventh pair 0 when weighted; and its
// normalization, the sum of the squares.
inline BatchProblem makeBatchProblem(int kind, engine::Model model, int n, int p, int K,
                                     unsigned seed, bool weighted, double* norm)
{
    BatchProblem pb;
    pb.kind = kind;
    pb.model = model;
    pb.n = n;
    pb.p = p;
    pb.K = kind == kIntervalFit ? 1 : K;
    pb.q = kind == kSourcesFit ? (model == engine::kBox ? p : 1) : 0;
    pb.weighted = weighted;
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 7;
    auto unif = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    *norm = 0.0;
    for (int k = 0; k < pb.K; k++) {
        Vec lo(sq(n), 0.0), up(sq(n), 0.0), w(sq(n), 1.0);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < j; i++) {
                const double centre = 0.5 + 3.0 * unif(), half = 0.5 * unif() + 0.05;
                const double shrink = kind == kNestedFit ? 1.0 - 0.5 * (pb.K - 1 - k) / pb.K : 1.0;
                const double l = centre - half * shrink, u = centre + half * shrink;
                lo[i + j * n] = lo[j + i * n] = l;
                up[i + j * n] = up[j + i * n] = u;
                if (weighted)
                    w[i + j * n] = w[j + i * n] = (i + 3 * j) % 7 == 0 ? 0.0 : 0.5 + 1.5 * unif();
                *norm += 2.0 * (l * l + u * u);
            }
        pb.lower.push_back(lo);
        pb.upper.push_back(up);
        pb.weight.push_back(w);
    }
    pb.levelWeight = Vec(kind == kNestedFit ? pb.K : 0);
    for (std::size_t k = 0; k < pb.levelWeight.size(); k++)
        pb.levelWeight[k] = 1.0 / (1.0 + k);
    return pb;
}

// k random starts: centres in [-2, 2), sizes and weights in [0.05, 1).
inline Vec makeStarts(const BatchProblem& pb, int k, unsigned seed)
{
    const int npar = pb.npar();
    Vec starts(static_cast<long>(npar) * k);
    std::uint64_t state = seed * 0x2545f4914f6cdd1dULL + 3;
    for (std::size_t e = 0; e < starts.size(); e++) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1.0p-53;
        starts[e] = static_cast<int>(e % npar) < pb.nfree() ? 4.0 * u - 2.0 : 0.05 + 0.95 * u;
    }
    return starts;
}

// The batch's settings as the R side sets them (fit_search.R), with a
// small budget; `shake` must outlive the control.
inline engine::SearchControl batchControl(const BatchProblem& pb, int itmax, double budget,
                                          int stage, const double* shake, int nshake)
{
    engine::SearchControl c;
    c.itmax = itmax;
    c.moveTol = -1e-7;
    c.stage = stage;
    c.budget = budget;
    c.patience = 2;
    c.gain = 1e-3;
    c.tol = 1e-5;
    c.adopt = 1e-5;
    c.exact = 1e-12;
    c.confirm = 2;
    c.kinds = pb.model == engine::kBox && pb.p > 1 ? 63 : 7;
    c.bothSizes = 1;
    c.nshake = nshake;
    c.shake = shake;
    return c;
}

}  // namespace fuzz

#endif
