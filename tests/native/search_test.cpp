// The search's native pieces without R: the limited-memory BFGS, the moves
// and the batch of starts, with hooks that stand in for R's generator, its
// interrupt and a minimiser that can be made to fail.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_support.h"
#include "engine/lbfgs.h"
#include "engine/search.h"
#include "engine/threads.h"

namespace {

// --- limited-memory BFGS -------------------------------------------------

// Rosenbrock's function in pairs of variables: minimum 0 at all ones.
double rosenbrock(void*, const double* x, double* g)
{
    double f = 0.0;
    for (int i = 0; i < 6; i += 2) {
        const double a = 1.0 - x[i], b = x[i + 1] - x[i] * x[i];
        f += a * a + 100.0 * b * b;
        g[i] = -2.0 * a - 400.0 * x[i] * b;
        g[i + 1] = 200.0 * b;
    }
    return f;
}

// (x_i - c_i)^2 with c = (1, -2, 3, -4): under x >= 0 from index 1 on, the
// minimum is (1, 0, 3, 0).
double shifted(void*, const double* x, double* g)
{
    const double c[] = {1, -2, 3, -4};
    double f = 0.0;
    for (int i = 0; i < 4; i++) {
        f += (x[i] - c[i]) * (x[i] - c[i]);
        g[i] = 2.0 * (x[i] - c[i]);
    }
    return f;
}

double nonFinite(void*, const double*, double* g)
{
    g[0] = 0.0;
    return std::nan("");
}

TEST(LbfgsTest, MinimisesRosenbrock)
{
    std::vector<double> x = {-1.2, 1, -1.2, 1, 0.5, 0.5};
    std::vector<double> work(engine::lbfgsWorkLength(6, 10));
    engine::LbfgsResult r = engine::lbfgsMinimise(
        6, 6, false, x.data(), rosenbrock, nullptr, 10, 1000, 1e-20,
        0.0, work.data());
    EXPECT_EQ(r.status, engine::kConverged);
    EXPECT_LT(r.f, 1e-12);
    for (double v : x)
        EXPECT_NEAR(v, 1.0, 1e-5);
    EXPECT_GT(r.evaluations, r.iterations);
}

TEST(LbfgsTest, BoundHoldsVariablesAtZero)
{
    std::vector<double> x = {0, 0.5, 0, 2};
    std::vector<double> work(engine::lbfgsWorkLength(4, 5));
    engine::LbfgsResult r = engine::lbfgsMinimise(
        4, 1, true, x.data(), shifted, nullptr, 5, 100, 1e-14, 0.0,
        work.data());
    EXPECT_EQ(r.status, engine::kConverged);
    EXPECT_NEAR(x[0], 1.0, 1e-7);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_NEAR(x[2], 3.0, 1e-7);
    EXPECT_EQ(x[3], 0.0);
    EXPECT_NEAR(r.f, 4.0 + 16.0, 1e-12);
}

TEST(LbfgsTest, StopsOnANonFiniteStartAndAtMaxit)
{
    std::vector<double> x = {0.0};
    std::vector<double> work(engine::lbfgsWorkLength(1, 3));
    engine::LbfgsResult r = engine::lbfgsMinimise(
        1, 1, false, x.data(), nonFinite, nullptr, 3, 10, 0.0, 0.0,
        work.data());
    EXPECT_EQ(r.status, engine::kNonFinite);
    EXPECT_EQ(r.evaluations, 1);
    std::vector<double> y = {-1.2, 1, -1.2, 1, 0.5, 0.5};
    std::vector<double> w6(engine::lbfgsWorkLength(6, 10));
    r = engine::lbfgsMinimise(6, 6, false, y.data(), rosenbrock, nullptr, 10,
                              3, 0.0, 0.0, w6.data());
    EXPECT_EQ(r.status, engine::kIterations);
    EXPECT_EQ(r.iterations, 3);
}

// --- the batch's hooks ----------------------------------------------------

// A minimiser over the engine's pass (sizes as themselves, bounded at zero
// either way), a seeded generator, and faults on request: the k-th
// minimisation fails, or the k-th check for an interrupt says stop.
struct Harness {
    engine::PairData d;
    double norm;
    std::mt19937_64 gen{7};
    std::vector<double> scratch, work;
    std::vector<int> first;
    int minimisations = 0, failAt = -1;
    int checks = 0, interruptAt = -1;
    int kept = 0;

    explicit Harness(const EngineProblem& pb, double norm_)
        : d(pb.data()), norm(norm_),
          scratch(engine::scratchLength(pb.n, pb.p, pb.model, false, true)),
          work(engine::lbfgsWorkLength(
              static_cast<int>(engine::gradientLength(pb.n, pb.p, pb.model)),
              5)),
          first(engine::blockCount(pb.n) + 1)
    {
    }

    // set by the batch while this harness's fit is of a void move
    const std::atomic<bool>* abandon = nullptr;

    static double objective(void* ctx, const double* x, double* g)
    {
        Harness* h = static_cast<Harness*>(ctx);
        if (h->abandon && h->abandon->load())
            return std::nan("");
        const double s = stress(ctx, x, false, g);
        const std::size_t len =
            engine::gradientLength(h->d.n, h->d.p, h->d.model);
        for (std::size_t e = 0; e < len; e++)
            g[e] /= h->norm;
        return s / h->norm;
    }

    static engine::FitOutcome minimise(void* ctx, double* x, bool, int itmax,
                                       double)
    {
        Harness* h = static_cast<Harness*>(ctx);
        const int npar =
            static_cast<int>(engine::gradientLength(h->d.n, h->d.p, h->d.model));
        const int np = h->d.n * h->d.p;
        for (int e = np; e < npar; e++)
            x[e] = std::fmax(x[e], 0.0);
        engine::LbfgsResult r = engine::lbfgsMinimise(
            npar, np, true, x, objective, h, 5, itmax, 1e-13, 1e-14,
            h->work.data());
        engine::FitOutcome out{r.f * h->norm, r.evaluations,
                               r.status == engine::kConverged, false};
        if (h->minimisations++ == h->failAt)
            out.failed = true;
        h->last = out;
        return out;
    }

    static double unif(void* ctx)
    {
        return std::uniform_real_distribution<double>(0.0, 1.0)(
            static_cast<Harness*>(ctx)->gen);
    }
    static double normal(void* ctx)
    {
        return std::normal_distribution<double>(0.0, 1.0)(
            static_cast<Harness*>(ctx)->gen);
    }
    static int index(void* ctx, int k)
    {
        return std::uniform_int_distribution<int>(0, k - 1)(
            static_cast<Harness*>(ctx)->gen);
    }
    static bool interrupted(void* ctx)
    {
        Harness* h = static_cast<Harness*>(ctx);
        return h->checks++ == h->interruptAt;
    }
    // The fit's outcome stands for its history: the winner's is the one
    // kept.
    static void keepHistory(void* ctx)
    {
        Harness* h = static_cast<Harness*>(ctx);
        h->kept++;
        h->keptFit = h->last;
    }
    engine::FitOutcome last{}, keptFit{};
    // With `continues`, the winner fitted on continues the kept history:
    // the kept fit's and the last fit's evaluations at each such call.
    static void continueHistory(void* ctx)
    {
        Harness* h = static_cast<Harness*>(ctx);
        h->continuedFrom.push_back(h->keptFit.evaluations);
        h->continuedBy.push_back(h->last.evaluations);
        h->keptFit.evaluations += h->last.evaluations - 1;
    }
    bool continues = false;
    std::vector<int> continuedFrom, continuedBy;

    engine::SearchHooks hooks()
    {
        engine::SearchHooks hk{this,   minimise,    unif,       normal,
                               index, interrupted, keepHistory};
        if (continues)
            hk.continueHistory = continueHistory;
        return hk;
    }

    // The model the batch sees: the pass's stress (sizes as sizes; the
    // harness's minimiser never asks for roots) and the interval moves.
    static double stress(void* ctx, const double* x, bool, double* g)
    {
        Harness* h = static_cast<Harness*>(ctx);
        engine::PairData at = h->d;
        at.X = x;
        at.size = x + static_cast<std::size_t>(at.n) * at.p;
        double s;
        engine::evaluate(at, false, 1, &s, g, h->scratch.data(),
                         h->first.data());
        return s;
    }
    static void move(void* ctx, double* x, int kind, double amount,
                     const engine::SearchHooks& hk)
    {
        Harness* h = static_cast<Harness*>(ctx);
        h->mean.resize(h->d.p);
        engine::moveConfiguration(x, h->d.n, h->d.p, h->d.model, kind, amount,
                                  hk, h->mean.data());
    }
    std::vector<double> mean;

    engine::SearchModel model()
    {
        return engine::SearchModel{
            this,
            static_cast<int>(engine::gradientLength(d.n, d.p, d.model)),
            d.n * d.p, stress, move};
    }
};

// Every buffer of a batch of k starts, of exactly its length.
struct Buffers {
    HostVec startPar, startStress, bestPar, originPar, movePar, start0,
        originEnd;
    std::vector<int> adopted;
    std::vector<int> evals, status, converged, order;
    engine::SearchWork w;

    Buffers(int n, int p, engine::Model model, int k)
        : startPar(static_cast<long>(engine::gradientLength(n, p, model)) * k),
          startStress(k),
          bestPar(static_cast<long>(engine::gradientLength(n, p, model))),
          originPar(bestPar.size()), movePar(bestPar.size()),
          start0(bestPar.size()), originEnd(k),
          adopted(2 * engine::kMoveKinds), evals(k), status(k),
          converged(k), order(k)
    {
        w = engine::SearchWork{startPar.data(),  startStress.data(),
                               evals.data(),     status.data(),
                               converged.data(), bestPar.data(),
                               originPar.data(), movePar.data(),
                               start0.data(),    originEnd.data(),
                               order.data(),     adopted.data()};
    }
};

const double kShake[] = {0.02, 0.05, 0.1, 0.2, 0.4};

engine::SearchControl control(double budget)
{
    engine::SearchControl c;
    c.itmax = 500;
    c.moveTol = 0.0;
    c.budget = budget;
    c.stage = 2;
    c.patience = 2;
    c.gain = 1e-3;
    c.tol = 1e-5;
    c.adopt = 1e-5;
    c.exact = 1e-12;
    c.confirm = 2;
    c.kinds = 63;
    c.bothSizes = 1;
    c.nshake = 5;
    c.shake = kShake;
    return c;
}

// Dissimilarities of random boxes, made rugged by noise, and random starts.
struct BatchProblem {
    EngineProblem pb;
    double norm;
    std::vector<double> starts;
    int npar;

    BatchProblem(int n, int p, int k, unsigned seed, double noise)
        : pb(EngineProblem::random(n, p, engine::kBox, seed, false, 0.05, 0.4))
    {
        // the dissimilarities of the problem's own boxes, times noise
        HostVec lo(n * n, 0.0), up(n * n, 0.0);
        engine::PairData d = pb.data();
        std::vector<int> first(engine::blockCount(n) + 1);
        engine::distances(d, 1, lo.data(), up.data(), first.data());
        std::mt19937 gen(seed + 1);
        std::normal_distribution<double> z(0.0, noise);
        norm = 0.0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < j; i++) {
                const double f = std::exp(z(gen));
                const double l = lo[i + j * n] * f, u = up[i + j * n] * f;
                pb.setPair(pb.lower, i, j, l);
                pb.setPair(pb.upper, i, j, u);
                norm += l * l + u * u;
            }
        npar = static_cast<int>(engine::gradientLength(n, p, engine::kBox));
        std::uniform_real_distribution<double> c(-3, 3), h(0.05, 0.5);
        starts.resize(static_cast<std::size_t>(npar) * k);
        for (int s = 0; s < k; s++)
            for (int e = 0; e < npar; e++)
                starts[s * npar + e] = e < n * p ? c(gen) : h(gen);
    }
};

// The batch's slots on a pool of `threads`: a Harness of its own for each
// slot but the first (the batch's own), and each task's fit outcome kept
// as its history.
struct Slots {
    std::vector<std::unique_ptr<Harness>> own;
    engine::Pool pool;
    std::vector<void*> ctx;
    HostVec start0, movePar, stress;
    std::vector<engine::FitOutcome> outcome, taskFit;
    std::vector<int> status;
    std::vector<std::mt19937_64> marks;
    std::unique_ptr<std::atomic<bool>[]> abandon;
    int kept = 0;
    long tasks = 0;
    engine::SearchSlots s;

    // Runs of `moves` moves at most (0: two a thread).
    Slots(Harness* main, const BatchProblem& bp, int threads, int stage,
          int moves = 0)
        : pool(threads)
    {
        if (moves == 0)
            moves = 2 * threads;
        const int ntask = std::max(stage, moves);
        const int npar = bp.npar;
        for (int t = 1; t < threads; t++)
            own.emplace_back(new Harness(bp.pb, bp.norm));
        ctx.push_back(main);
        for (auto& h : own)
            ctx.push_back(h.get());
        start0 = HostVec(static_cast<long>(npar) * threads);
        movePar = HostVec(static_cast<long>(npar) * moves);
        stress = HostVec(ntask);
        outcome.resize(ntask);
        taskFit.resize(ntask);
        status.resize(ntask);
        marks.resize(moves);
        s = engine::SearchSlots{threads,        moves,         ctx.data(),
                                ctx.data(),     start0.data(), movePar.data(),
                                outcome.data(), status.data(), stress.data(),
                                run,            this,          holdHistory,
                                keepTask,       saveRandom,    restoreRandom};
        // every slot's fit stops once its move is void
        abandon.reset(new std::atomic<bool>[threads]());
        for (int t = 0; t < threads; t++)
            static_cast<Harness*>(ctx[t])->abandon = &abandon[t];
        s.abandon = abandon.get();
    }

    static void saveRandom(void* ctx, int mark)
    {
        Slots* s = static_cast<Slots*>(ctx);
        s->marks[mark] = static_cast<Harness*>(s->ctx[0])->gen;
    }
    static void restoreRandom(void* ctx, int mark)
    {
        Slots* s = static_cast<Slots*>(ctx);
        static_cast<Harness*>(s->ctx[0])->gen = s->marks[mark];
    }

    static void run(void* ctx, int count, void (*task)(void*, int, int),
                    void* arg)
    {
        Slots* s = static_cast<Slots*>(ctx);
        s->tasks += count;
        s->pool.run(count, s->pool.size(), task, arg);
    }
    static void holdHistory(void* ctx, int slot, int task)
    {
        Slots* s = static_cast<Slots*>(ctx);
        s->taskFit[task] = static_cast<Harness*>(s->ctx[slot])->last;
    }
    static void keepTask(void* ctx, int task)
    {
        Slots* s = static_cast<Slots*>(ctx);
        s->kept++;
        static_cast<Harness*>(s->ctx[0])->keptFit = s->taskFit[task];
    }
};

engine::SearchResult runBatch(BatchProblem& bp, int k, double budget,
                              Harness* h = nullptr, Buffers* out = nullptr,
                              Slots* slots = nullptr,
                              engine::SearchControl ctl = control(0.0))
{
    Harness local(bp.pb, bp.norm);
    if (!h)
        h = &local;
    if (ctl.budget == 0.0)
        ctl.budget = budget;
    Buffers b(bp.pb.n, bp.pb.p, engine::kBox, k);
    engine::SearchHooks hooks = h->hooks();
    const engine::SearchModel model = h->model();
    engine::SearchResult r =
        engine::runSearch(model, bp.norm, bp.starts.data(), k, ctl, hooks,
                          b.w, slots ? &slots->s : nullptr);
    if (out)
        *out = b;
    return r;
}

// --- the moves ------------------------------------------------------------

TEST(SearchTest, BoxMovesTurnTheConfigurationOrTheBoxesAndKeepTheRest)
{
    const int n = 6, p = 3;
    EngineProblem pb = EngineProblem::random(n, p, engine::kBox, 4, false, 0.1,
                                             1.0);
    Harness h(pb, 1.0);
    engine::SearchHooks hooks = h.hooks();
    std::vector<double> x0(pb.X.data(), pb.X.data() + n * p);
    x0.insert(x0.end(), pb.size.data(), pb.size.data() + n * p);
    HostVec mean(p);
    auto gram = [&](const std::vector<double>& x, int i, int j) {
        double s = 0.0;
        for (int a = 0; a < p; a++) {
            double m = 0.0;
            for (int r = 0; r < n; r++)
                m += x[r + a * n] / n;
            s += (x[i + a * n] - m) * (x[j + a * n] - m);
        }
        return s;
    };
    for (double amount : {0.02, 0.4}) {
        // a turn about the centroid keeps the centres' Gram matrix and
        // centroid, and the boxes
        std::vector<double> x = x0;
        engine::moveConfiguration(x.data(), n, p, engine::kBox, engine::kTurn,
                                  amount, hooks, mean.data());
        bool moved = false;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                EXPECT_NEAR(gram(x, i, j), gram(x0, i, j), 1e-12);
        for (int e = 0; e < n * p; e++)
            moved = moved || x[e] != x0[e];
        EXPECT_TRUE(moved);
        for (int e = n * p; e < 2 * n * p; e++)
            EXPECT_EQ(bitsOf(x[e]), bitsOf(x0[e]));
        // the half-widths of two axes exchanged for every box
        x = x0;
        engine::moveConfiguration(x.data(), n, p, engine::kBox,
                                  engine::kExchange, amount, hooks,
                                  mean.data());
        int changed = 0;
        for (int a = 0; a < p; a++) {
            bool same = true;
            for (int i = 0; i < n; i++)
                same = same && x[n * p + i + a * n] == x0[n * p + i + a * n];
            changed += !same;
        }
        EXPECT_EQ(changed, 2);
        for (int e = 0; e < n * p; e++)
            EXPECT_EQ(bitsOf(x[e]), bitsOf(x0[e]));
        // a few boxes a quarter turn: each keeps its half-widths, on other
        // axes, and at most round(10 amount) boxes change
        x = x0;
        engine::moveConfiguration(x.data(), n, p, engine::kBox,
                                  engine::kQuarter, amount, hooks, mean.data());
        int boxes = 0;
        for (int i = 0; i < n; i++) {
            std::vector<double> a, b;
            for (int k = 0; k < p; k++) {
                a.push_back(x[n * p + i + k * n]);
                b.push_back(x0[n * p + i + k * n]);
            }
            boxes += a != b;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b);
        }
        EXPECT_GE(boxes, 1);
        EXPECT_LE(boxes, std::max(1L, std::lround(10 * amount)));
    }
}

// --- the batch --------------------------------------------------------------

TEST(SearchTest, MoreStartsNeverEndHigher)
{
    // a batch of whole stages (2 starts) is the beginning of the batch of
    // more: the best of more starts is at most the best of fewer
    for (unsigned seed : {3u, 5u, 8u}) {
        BatchProblem bp(9, 2, 8, seed, 0.3);
        double last = INFINITY;
        for (int k : {2, 4, 6, 8}) {
            engine::SearchResult r = runBatch(bp, k, 300.0);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.nfitted, k);
            EXPECT_LE(r.bestStress, last) << "seed " << seed << ", k " << k;
            last = r.bestStress;
        }
    }
}

TEST(SearchTest, TheSameBatchTwiceGivesTheSameBits)
{
    BatchProblem bp(8, 2, 4, 11, 0.3);
    Buffers a(8, 2, engine::kBox, 4), b(8, 2, engine::kBox, 4);
    engine::SearchResult ra = runBatch(bp, 4, 500.0, nullptr, &a);
    engine::SearchResult rb = runBatch(bp, 4, 500.0, nullptr, &b);
    EXPECT_EQ(bitsOf(ra.bestStress), bitsOf(rb.bestStress));
    EXPECT_EQ(ra.moves, rb.moves);
    EXPECT_GT(ra.moves, 0);
    for (std::size_t e = 0; e < a.bestPar.size(); e++)
        EXPECT_EQ(bitsOf(a.bestPar[e]), bitsOf(b.bestPar[e]));
}

TEST(SearchTest, TheWinnerFittedOnContinuesItsPath)
{
    // the fits of starts and moves stop at a looser tolerance and the
    // stage's winner is fitted on: with the hook its history goes on from
    // the winning fit's (the fit on's first evaluation is where that one
    // ended), and the count with it; without, it is replaced
    BatchProblem bp(9, 2, 4, 5, 0.3);
    engine::SearchControl ctl = control(0.0);
    ctl.moveTol = -1e-7;
    Harness with(bp.pb, bp.norm), without(bp.pb, bp.norm);
    with.continues = true;
    engine::SearchResult a = runBatch(bp, 4, 300.0, &with, nullptr, nullptr,
                                      ctl);
    engine::SearchResult b = runBatch(bp, 4, 300.0, &without, nullptr,
                                      nullptr, ctl);
    EXPECT_EQ(bitsOf(a.bestStress), bitsOf(b.bestStress));
    ASSERT_FALSE(with.continuedBy.empty());
    const int last = with.continuedBy.back();
    EXPECT_EQ(a.bestEvaluations, with.continuedFrom.back() + last - 1);
    EXPECT_EQ(a.bestEvaluations, with.keptFit.evaluations);
    EXPECT_EQ(b.bestEvaluations, without.last.evaluations);
    EXPECT_GT(a.bestEvaluations, b.bestEvaluations);
}

TEST(SearchTest, AnExactFitEndsTheSearch)
{
    // the dissimilarities of boxes, without noise, and the boxes themselves
    // as the first start: nothing is searched after it
    BatchProblem bp(7, 2, 3, 13, 0.0);
    const int np = 7 * 2;
    for (int e = 0; e < bp.npar; e++)
        bp.starts[e] = e < np ? bp.pb.X[e] : bp.pb.size[e - np];
    Buffers b(7, 2, engine::kBox, 3);
    engine::SearchResult r = runBatch(bp, 3, 1e6, nullptr, &b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.best, 0);
    EXPECT_LT(r.bestStress / bp.norm, 1e-12);
    EXPECT_EQ(r.moves, 0);
    EXPECT_EQ(r.nfitted, 1);  // nor are the other starts fitted
    EXPECT_EQ(b.status[1], 4);
    EXPECT_EQ(b.status[2], 4);
}

TEST(SearchTest, FailuresAndInterruptsAreReportedNotThrown)
{
    BatchProblem bp(8, 2, 4, 17, 0.3);
    // the second start's fit fails: that start is kept as it was
    {
        Harness h(bp.pb, bp.norm);
        h.failAt = 1;
        Buffers b(8, 2, engine::kBox, 4);
        engine::SearchResult r = runBatch(bp, 4, 0.0, &h, &b);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(b.status[0], 0);
        EXPECT_EQ(b.status[1], 2);
        for (int e = 0; e < bp.npar; e++)
            EXPECT_EQ(bitsOf(b.startPar[bp.npar + e]),
                      bitsOf(bp.starts[bp.npar + e]));
    }
    // an interrupt at each of the first checks: status 1, nothing thrown,
    // nothing leaked (the batch allocates nothing)
    for (int at = 0; at < 6; at++) {
        Harness h(bp.pb, bp.norm);
        h.interruptAt = at;
        engine::SearchResult r = runBatch(bp, 4, 1000.0, &h);
        EXPECT_EQ(r.status, 1) << "interrupt at check " << at;
    }
    // starts whose stress is not finite: every start lost, status 2
    BatchProblem bad(5, 2, 2, 19, 0.3);
    for (double& v : bad.starts)
        v = std::nan("");
    engine::SearchResult r = runBatch(bad, 2, 100.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.best, -1);
}

// --- the batch on several threads ------------------------------------------

::testing::AssertionResult sameFit(const engine::FitOutcome& a,
                                   const engine::FitOutcome& b)
{
    if (bitsOf(a.stress) != bitsOf(b.stress) || a.evaluations != b.evaluations ||
        a.converged != b.converged || a.failed != b.failed)
        return ::testing::AssertionFailure()
               << a.stress << "/" << a.evaluations << " against " << b.stress
               << "/" << b.evaluations;
    return ::testing::AssertionSuccess();
}

// Every field of a batch's result the same as one thread's, the best
// stress bit for bit.
void expectSameResult(const engine::SearchResult& r,
                      const engine::SearchResult& r1, const std::string& at)
{
    EXPECT_EQ(r.status, r1.status) << at;
    EXPECT_EQ(r.nfitted, r1.nfitted) << at;
    EXPECT_EQ(r.best, r1.best) << at;
    EXPECT_EQ(r.searchWon, r1.searchWon) << at;
    EXPECT_EQ(bitsOf(r.bestStress), bitsOf(r1.bestStress)) << at;
    EXPECT_EQ(r.bestEvaluations, r1.bestEvaluations) << at;
    EXPECT_EQ(r.bestConverged, r1.bestConverged) << at;
    EXPECT_EQ(r.moves, r1.moves) << at;
    EXPECT_EQ(r.rounds, r1.rounds) << at;
    EXPECT_EQ(r.evaluations, r1.evaluations) << at;
    EXPECT_EQ(r.origins, r1.origins) << at;
    EXPECT_EQ(r.tunnels, r1.tunnels) << at;
    EXPECT_EQ(r.tunnelWins, r1.tunnelWins) << at;
}

// The starts of a stage and the stream of moves fitted as tasks on 2, 3
// and 8 threads, one move, two a thread and a whole round drawn ahead
// (the void moves' fits stopped at their next evaluation): every result,
// buffer and the winner's history the same bits as on one thread, and the
// generator left where one thread leaves it (the moves drawn again after
// an adoption draw what one thread drew, and none more).
TEST(SearchTest, TasksOnAnyNumberOfThreadsGiveTheBitsOfOne)
{
    struct Case {
        int n, p, k, stage;
        unsigned seed;
        double budget;
    };
    const Case cases[] = {{9, 2, 6, 2, 3, 600.0}, {8, 3, 8, 4, 11, 800.0},
                          {10, 2, 5, 5, 17, 400.0}, {7, 1, 3, 3, 23, 300.0}};
    int adopted = 0;
    for (const Case& c : cases) {
        BatchProblem bp(c.n, c.p, c.k, c.seed, 0.3);
        engine::SearchControl ctl = control(c.budget);
        ctl.stage = c.stage;
        if (c.p == 1)
            ctl.kinds = 7;  // shake, grow, swap
        Harness h1(bp.pb, bp.norm);
        Buffers b1(c.n, c.p, engine::kBox, c.k);
        const engine::SearchResult r1 =
            runBatch(bp, c.k, c.budget, &h1, &b1, nullptr, ctl);
        for (int e = 0; e < 2 * engine::kMoveKinds; e++)
            adopted += b1.adopted[e];
        ASSERT_GT(r1.moves, 0);
        for (int threads : {2, 3, 8})
        for (int moves : {1, 0, 12}) {
            Harness h(bp.pb, bp.norm);
            Buffers b(c.n, c.p, engine::kBox, c.k);
            Slots slots(&h, bp, threads, c.stage, moves);
            const engine::SearchResult r =
                runBatch(bp, c.k, c.budget, &h, &b, &slots, ctl);
            const std::string at = "seed " + std::to_string(c.seed) + ", " +
                                   std::to_string(threads) + " threads, " +
                                   std::to_string(moves) + " moves";
            expectSameResult(r, r1, at);
            EXPECT_TRUE(sameBits(b.startPar, b1.startPar)) << at;
            EXPECT_TRUE(sameBits(b.startStress, b1.startStress)) << at;
            EXPECT_TRUE(sameBits(b.bestPar, b1.bestPar)) << at;
            EXPECT_TRUE(sameBits(b.originEnd, b1.originEnd)) << at;
            EXPECT_EQ(b.evals, b1.evals) << at;
            EXPECT_EQ(b.status, b1.status) << at;
            EXPECT_EQ(b.converged, b1.converged) << at;
            EXPECT_EQ(b.adopted, b1.adopted) << at;
            // the winner's history: the last fit kept, as one thread kept it
            EXPECT_TRUE(sameFit(h.keptFit, h1.keptFit)) << at;
            EXPECT_GT(slots.kept, 0) << at;
            EXPECT_TRUE(h.gen == h1.gen) << at;
        }
    }
    EXPECT_GT(adopted, 0);  // moves were adopted, and the later ones remade
}

// An exact fit on several threads: the starts after it are not taken (not
// fitted, status 4) and nothing is searched, as on one thread; an interrupt
// at any of the first checks ends the batch with status 1, every thread
// stopped and nothing left behind.
TEST(SearchTest, TasksStopAtAnExactFitAndAtAnInterrupt)
{
    BatchProblem bp(7, 2, 4, 13, 0.0);
    const int np = 7 * 2;
    // the boxes themselves as the second start
    for (int e = 0; e < bp.npar; e++)
        bp.starts[bp.npar + e] = e < np ? bp.pb.X[e] : bp.pb.size[e - np];
    engine::SearchControl ctl = control(1e6);
    ctl.stage = 4;
    for (int threads : {1, 2, 4}) {
        Harness h(bp.pb, bp.norm);
        Buffers b(7, 2, engine::kBox, 4);
        Slots slots(&h, bp, threads, 4);
        const engine::SearchResult r = runBatch(
            bp, 4, 1e6, &h, &b, threads > 1 ? &slots : nullptr, ctl);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.best, 1) << threads;
        EXPECT_LT(r.bestStress / bp.norm, 1e-12);
        EXPECT_EQ(r.moves, 0);
        EXPECT_EQ(r.nfitted, 2);
        EXPECT_EQ(b.status[2], 4);
        EXPECT_EQ(b.status[3], 4);
        for (int e = 0; e < bp.npar; e++)
            EXPECT_EQ(bitsOf(b.startPar[3 * bp.npar + e]),
                      bitsOf(bp.starts[3 * bp.npar + e]));
    }
    BatchProblem rugged(8, 2, 4, 17, 0.3);
    for (int at = 0; at < 8; at++) {
        Harness h(rugged.pb, rugged.norm);
        h.interruptAt = at;
        Slots slots(&h, rugged, 3, 2);
        engine::SearchResult r =
            runBatch(rugged, 4, 1000.0, &h, nullptr, &slots);
        EXPECT_EQ(r.status, 1) << "interrupt at check " << at;
    }
}

// --- tunneling --------------------------------------------------------------

// The harness's minimiser as the tunneling's: it records what each try is
// given (the repulsion itself is the .Call layer's) and fits as minimise().
struct TunnelHarness : Harness {
    using Harness::Harness;
    std::vector<int> npoles;
    std::vector<double> heights, radii;
    std::vector<std::vector<double>> firstPoles;
    static engine::FitOutcome repelled(void* ctx, double* x, int itmax,
                                       double tol, const double* poles,
                                       int npole, double height,
                                       double radius)
    {
        TunnelHarness* h =
            static_cast<TunnelHarness*>(static_cast<Harness*>(ctx));
        h->npoles.push_back(npole);
        h->heights.push_back(height);
        h->radii.push_back(radius);
        const int npar = static_cast<int>(
            engine::gradientLength(h->d.n, h->d.p, h->d.model));
        h->firstPoles.emplace_back(poles, poles + npar);
        return minimise(ctx, x, true, itmax, tol);
    }
};

// The same without a record, for the slots' own harnesses.
engine::FitOutcome repelledPlain(void* ctx, double* x, int itmax, double tol,
                                 const double*, int, double, double)
{
    return Harness::minimise(ctx, x, true, itmax, tol);
}

engine::SearchResult runTunnel(BatchProblem& bp, int k, int tries,
                               Harness& h, double* bestPar = nullptr,
                               int confirm = 100, int chains = 1,
                               Slots* slots = nullptr, Buffers* out = nullptr,
                               int stage = 2, double budget = 300.0)
{
    Buffers b(bp.pb.n, bp.pb.p, engine::kBox, k);
    // the tunneling's buffers, of exactly their lengths
    const long np = bp.npar, nf = bp.pb.n * bp.pb.p;
    HostVec poles(np * (tries + 1) * chains), end(np * chains),
        fit(np * chains), best(np * chains), shake(nf * tries * chains);
    b.w.poles = poles.data();
    b.w.tunnelEnd = end.data();
    b.w.tunnelFit = fit.data();
    b.w.tunnelBest = best.data();
    b.w.tunnelShake = shake.data();
    engine::SearchHooks hooks = h.hooks();
    hooks.minimiseRepelled = slots ? repelledPlain : TunnelHarness::repelled;
    engine::SearchControl c = control(budget);
    c.tunnel = tries;
    c.tunnelChains = chains;
    c.tunnelHeight = 2.0;
    c.confirm = confirm;
    c.dims = bp.pb.p;
    c.stage = stage;
    engine::SearchResult r =
        engine::runSearch(h.model(), bp.norm, bp.starts.data(), k, c, hooks,
                          b.w, slots ? &slots->s : nullptr);
    if (bestPar)
        std::copy(b.bestPar.data(), b.bestPar.data() + bp.npar, bestPar);
    if (out)
        *out = b;
    return r;
}

TEST(SearchTest, TunnelingTriesFromTheBestWithAPoleMorePerTry)
{
    BatchProblem bp(8, 2, 4, 23, 0.3);
    TunnelHarness h(bp.pb, bp.norm);
    std::vector<double> best(bp.npar);
    engine::SearchResult r = runTunnel(bp, 4, 3, h, best.data());
    EXPECT_EQ(r.status, 0);
    // 3 tries after each of the two stages, each with one pole more than
    // the one before (the best, then every earlier try's end)
    EXPECT_EQ(r.tunnels, 6);
    EXPECT_EQ(h.npoles, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_LE(r.tunnelWins, r.tunnels);
    // each try's radius: its share (0.05, 0.1, 0.2 in turn) of the spread
    // of the best's centres about their mean (the first pole), times the
    // root of the number of objects; the height 2 times the best's
    // normalized stress
    Harness plain(bp.pb, bp.norm);
    const int nf = 8 * 2;
    const double share[] = {0.05, 0.1, 0.2};
    for (std::size_t t = 0; t < h.radii.size(); t++) {
        const std::vector<double>& x = h.firstPoles[t];
        double mean = 0.0, ss = 0.0;
        for (int e = 0; e < nf; e++)
            mean += x[e];
        mean /= nf;
        for (int e = 0; e < nf; e++)
            ss += (x[e] - mean) * (x[e] - mean);
        EXPECT_DOUBLE_EQ(h.radii[t],
                         share[t % 3] * std::sqrt(ss / nf) * std::sqrt(8.0));
        const double s = plain.stress(&plain, x.data(), false, nullptr);
        EXPECT_DOUBLE_EQ(h.heights[t], 2.0 * s / bp.norm);
        // and the batch ends no higher than any best it tunnelled from
        EXPECT_LE(r.bestStress, s * (1.0 + 1e-12));
    }
    // without the hook, no tries: the batch of the search alone
    engine::SearchResult none = runBatch(bp, 4, 300.0);
    EXPECT_EQ(none.tunnels, 0);
    EXPECT_EQ(none.tunnelWins, 0);
    // nor when its origins confirm the best: with one origin enough, every
    // stage's best is confirmed, and the batch is the search's alone
    TunnelHarness once(bp.pb, bp.norm);
    engine::SearchControl c = control(300.0);
    c.confirm = 1;
    Buffers b(8, 2, engine::kBox, 4);
    Harness alone(bp.pb, bp.norm);
    engine::SearchResult plainRun = engine::runSearch(
        alone.model(), bp.norm, bp.starts.data(), 4, c, alone.hooks(), b.w);
    std::vector<double> confirmed(bp.npar);
    engine::SearchResult skipped =
        runTunnel(bp, 4, 3, once, confirmed.data(), 1);
    EXPECT_EQ(skipped.tunnels, 0);
    EXPECT_TRUE(once.npoles.empty());
    EXPECT_EQ(bitsOf(skipped.bestStress), bitsOf(plainRun.bestStress));
    for (int e = 0; e < bp.npar; e++)
        EXPECT_EQ(bitsOf(confirmed[e]), bitsOf(b.bestPar[e]));
}

// Chains of tries: each starts at the stage's best with that best as its
// only pole and adds its own ends; the first chain draws the shakes one
// chain would draw, so that with one stage it makes the one chain's tries,
// and the batch ends no higher than with that chain alone.
TEST(SearchTest, TunnelingChainsStartAtTheBestWithPolesOfTheirOwn)
{
    BatchProblem bp(8, 2, 4, 23, 0.3);
    TunnelHarness one(bp.pb, bp.norm), two(bp.pb, bp.norm);
    const engine::SearchResult r1 =
        runTunnel(bp, 4, 3, one, nullptr, 100, 1, nullptr, nullptr, 4);
    const engine::SearchResult r2 =
        runTunnel(bp, 4, 3, two, nullptr, 100, 2, nullptr, nullptr, 4);
    EXPECT_EQ(r1.tunnels, 3);
    EXPECT_EQ(r2.tunnels, 6);
    EXPECT_EQ(two.npoles, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    // both chains from the best, at its height
    EXPECT_TRUE(two.firstPoles[3] == two.firstPoles[0]);
    EXPECT_EQ(bitsOf(two.heights[3]), bitsOf(two.heights[0]));
    for (int t = 0; t < 3; t++) {
        EXPECT_TRUE(two.firstPoles[t] == one.firstPoles[t]) << t;
        EXPECT_EQ(bitsOf(two.heights[t]), bitsOf(one.heights[t])) << t;
        EXPECT_EQ(bitsOf(two.radii[t]), bitsOf(one.radii[t])) << t;
    }
    EXPECT_LE(r2.bestStress, r1.bestStress);
    EXPECT_GE(r2.tunnelWins, r1.tunnelWins);
}

// The chains as tasks on 2, 3 and 8 threads: every result, the winner's
// history and the generator the same bits as one thread's, which runs the
// chains one after another.
TEST(SearchTest, TunnelingChainsOnAnyNumberOfThreadsGiveTheBitsOfOne)
{
    struct Case {
        int n, p, k, stage, chains, tries;
        unsigned seed;
        double budget;
    };
    // without the search's budget the tries lower the best more often:
    // the second chain wins over a first that won too (seed 3), the first
    // of three (seed 11), the fourth of four (seed 29)
    const Case cases[] = {{8, 2, 4, 2, 2, 3, 23, 300.0},
                          {9, 2, 6, 3, 2, 4, 3, 0.0},
                          {8, 3, 4, 4, 3, 2, 11, 0.0},
                          {10, 2, 4, 4, 4, 3, 29, 0.0}};
    int wins = 0;
    for (const Case& c : cases) {
        BatchProblem bp(c.n, c.p, c.k, c.seed, 0.3);
        TunnelHarness h1(bp.pb, bp.norm);
        Buffers b1(c.n, c.p, engine::kBox, c.k);
        const engine::SearchResult r1 = runTunnel(
            bp, c.k, c.tries, h1, nullptr, 100, c.chains, nullptr, &b1,
            c.stage, c.budget);
        ASSERT_GT(r1.tunnels, 0);
        wins += r1.tunnelWins;
        for (int threads : {2, 3, 8}) {
            Harness h(bp.pb, bp.norm);
            Buffers b(c.n, c.p, engine::kBox, c.k);
            Slots slots(&h, bp, threads, c.stage);
            const engine::SearchResult r = runTunnel(
                bp, c.k, c.tries, h, nullptr, 100, c.chains, &slots, &b,
                c.stage, c.budget);
            const std::string at = "seed " + std::to_string(c.seed) + ", " +
                                   std::to_string(threads) + " threads";
            expectSameResult(r, r1, at);
            EXPECT_TRUE(sameBits(b.bestPar, b1.bestPar)) << at;
            EXPECT_TRUE(sameBits(b.originEnd, b1.originEnd)) << at;
            EXPECT_TRUE(sameFit(h.keptFit, h1.keptFit)) << at;
            EXPECT_TRUE(h.gen == h1.gen) << at;
        }
    }
    EXPECT_GT(wins, 0);  // tries lowered a chain's best
}

TEST(SearchTest, AnInterruptDuringTheTunnelingIsReported)
{
    BatchProblem bp(8, 2, 4, 29, 0.3);
    TunnelHarness full(bp.pb, bp.norm);
    runTunnel(bp, 4, 3, full);
    const int checks = full.checks;
    // each of the last checks but the batch's closing one falls in the
    // last stage's tunneling
    for (int at = checks - 4; at < checks - 1; at++) {
        TunnelHarness h(bp.pb, bp.norm);
        h.interruptAt = at;
        engine::SearchResult r = runTunnel(bp, 4, 3, h);
        EXPECT_EQ(r.status, 1) << "interrupt at check " << at;
        EXPECT_LT(r.tunnels, 6);
    }
    // chains as tasks: the check after they ran, the last but the batch's
    // closing one, reports it (without the search, whose stream of moves
    // checks as often as its fits end)
    Harness main(bp.pb, bp.norm);
    Slots slots(&main, bp, 2, 2);
    runTunnel(bp, 4, 3, main, nullptr, 100, 2, &slots, nullptr, 2, 0.0);
    Harness h(bp.pb, bp.norm);
    h.interruptAt = main.checks - 2;
    Slots stopped(&h, bp, 2, 2);
    const engine::SearchResult r = runTunnel(bp, 4, 3, h, nullptr, 100, 2,
                                             &stopped, nullptr, 2, 0.0);
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.tunnels, 12);
}

}  // namespace
