// Fuzz target: the default fit's core (batch_harness.h): the batch of
// starts and its search over the three models, the limited-memory BFGS and
// the moves, with interrupts and failing fits. Layout (one byte a value,
// fuzz_input.h):
//   model byte: % 3 the model (one configuration, nested, sources), bit 2
//     spheres, bit 3 pair weights, bit 4 a scale of the dissimilarities;
//   n 1..8, p 1..3, K 1..3 (levels or sources), q (sources: 0, 1 or p);
//   starts 1..4, stage 1..3, itmax 0..40, memory 1..6, patience 0..3,
//   budget (0..7) x 25 evaluations, confirm 1..3, kinds (6 bits),
//   bothSizes, the tolerances (tol, moveTol, gain, sameTol, adopt, exact)
//   from small tables, 1..3 spreads (reals), the interrupt check and the
//   minimisation that fail (0: none), the generator's seed, the scale;
//   then the starts (sizes and weights as their magnitudes), the K lower
//   and upper matrices (above the diagonal, mirrored), the weights and the
//   level weights.
// Checks, for every input:
//   - the batch's invariants (checkBatch): statuses, counts, the best the
//     lowest kept start and its stress the model's at bestPar, bit for bit;
//   - the same input twice gives the same bits;
//   - an interrupt at check k of a whole run that made more than k checks
//     fires and is reported (status 1), the starts fitted before it are the
//     whole run's bit for bit, and the best so far is no lower than the
//     whole run's (but for the rounding allowance of a kept start);
//   - a failing minimisation leaves a valid result;
//   - L-BFGS alone from the first start: a status 0..3, at most maxit
//     iterations, bounded variables >= 0, the value it returns the
//     objective's at its x bit for bit, and never above the start's.
#include <cstdint>
#include <memory>
#include "batch_harness.h"
#include "evaluator_inputs.h"
#include "host_stub.h"

using namespace fuzz;

namespace {

const double kTol[4] = {1e-10, 1e-6, 1e-13, 0.0};
const double kMoveTol[4] = {0.0, -1e-7, 1e-5, -1e-3};
const double kGain[4] = {1e-3, 0.0, 0.1, 1e-8};
const double kSame[4] = {1e-5, 0.0, 1e-2, 1e-12};
const double kExact[4] = {1e-12, 0.0, 1e-4, 1e-30};

struct SearchInput {
    BatchProblem pb;
    int nstart = 1;
    engine::SearchControl ctl{};
    Vec shake{0};
    FitSettings fs;
    Faults faults;
    std::uint64_t seed = 0;
    Vec starts{0};
    int lbfgsMemory = 1;
    bool lbfgsBounded = false;

    static SearchInput read(Reader& r)
    {
        SearchInput in;
        BatchProblem& pb = in.pb;
        const int mode = r.byte();
        pb.kind = mode % 3;
        pb.model = mode & 4 ? engine::kSphere : engine::kBox;
        pb.weighted = mode & 8;
        const bool scaled = mode & 16;
        pb.n = r.count(1, 8);
        pb.p = r.count(1, 3);
        pb.K = pb.kind == kIntervalFit ? 1 : r.count(1, 3);
        if (pb.kind == kSourcesFit) {
            const int qs[3] = {0, 1, pb.model == engine::kSphere ? 1 : pb.p};
            pb.q = qs[r.byte() % 3];
        }
        in.nstart = r.count(1, 4);
        engine::SearchControl& c = in.ctl;
        c.stage = r.count(1, 3);
        c.itmax = r.count(0, 40);
        in.fs.memory = r.count(1, 6);
        c.patience = r.count(0, 3);
        c.budget = 25.0 * r.count(0, 7);
        c.confirm = r.count(1, 3);
        c.kinds = r.byte() & 63;
        c.bothSizes = r.byte() & 1;
        const int tols = r.byte();
        in.fs.tol = kTol[tols & 3];
        c.moveTol = kMoveTol[(tols >> 2) & 3];
        c.gain = kGain[(tols >> 4) & 3];
        c.tol = kSame[(tols >> 6) & 3];
        c.adopt = c.tol;
        c.exact = kExact[r.byte() & 3];
        in.shake = readVec(r, r.count(1, 3));
        c.nshake = static_cast<int>(in.shake.size());
        c.shake = in.shake.data();
        in.faults.interruptAt = r.byte() - 1;
        in.faults.failAt = r.byte() - 1;
        in.seed = r.byte();
        pb.scale = scaled ? r.real() : 1.0;
        pb.threads = r.count(1, 4);
        in.lbfgsMemory = r.count(1, 6);
        in.lbfgsBounded = r.byte() & 1;

        const int npar = pb.npar();
        in.starts = readVec(r, static_cast<long>(npar) * in.nstart);
        for (int j = 0; j < in.nstart; j++)
            for (int e = pb.nfree(); e < npar; e++)
                in.starts[j * npar + e] = std::fabs(in.starts[j * npar + e]);
        // the dissimilarities, whose squares sum to the normalization
        double norm = 0.0;
        for (int k = 0; k < pb.K; k++) {
            pb.lower.push_back(readMatrix(r, pb.n, false));
            pb.upper.push_back(readMatrix(r, pb.n, false));
            pb.weight.push_back(pb.weighted ? readMatrix(r, pb.n, false) : Vec(sq(pb.n), 1.0));
            for (int e = 0; e < pb.n * pb.n; e++)
                norm += pb.lower[k][e] * pb.lower[k][e] + pb.upper[k][e] * pb.upper[k][e];
        }
        pb.levelWeight = pb.kind == kNestedFit ? readVec(r, pb.K) : Vec(0);
        in.fs.norm = std::isfinite(norm) && norm > 0.0 ? norm : 1.0;
        return in;
    }
};

// L-BFGS from the first start on the model's normalized stress.
struct Objective {
    BatchModel* m;
    const BatchProblem* pb;
    bool roots;
    double norm;
    static double f(void* ctx, const double* x, double* g)
    {
        Objective* o = static_cast<Objective*>(ctx);
        const double s = BatchModel::stress(o->m, x, o->roots, g);
        for (int e = 0; e < o->pb->npar(); e++)
            g[e] /= o->norm;
        return s / o->norm;
    }
};

void checkLbfgs(const SearchInput& in)
{
    const BatchProblem& pb = in.pb;
    const int npar = pb.npar(), np = pb.nfree();
    BatchModel bm(pb);
    Objective o{&bm, &pb, !in.lbfgsBounded, in.fs.norm};
    Vec x(npar), g(npar), work(static_cast<long>(engine::lbfgsWorkLength(npar, in.lbfgsMemory)));
    for (int e = 0; e < npar; e++)
        x[e] = e < np || in.lbfgsBounded ? in.starts[e] : std::sqrt(in.starts[e]);
    const double f0 = Objective::f(&o, x.data(), g.data());
    const int maxit = in.ctl.itmax;
    const engine::LbfgsResult r = engine::lbfgsMinimise(npar, np, in.lbfgsBounded, x.data(),
                                                        Objective::f, &o, in.lbfgsMemory, maxit,
                                                        in.fs.tol, 1e-14, work.data());
    if (r.status < engine::kConverged || r.status > engine::kNonFinite)
        fail("lbfgs status %d", r.status);
    if (r.iterations < 0 || r.iterations > maxit || r.evaluations < 1)
        fail("lbfgs: %d iterations of at most %d, %d evaluations", r.iterations, maxit,
             r.evaluations);
    if (in.lbfgsBounded)
        for (int e = np; e < npar; e++)
            if (!(x[e] >= 0.0) && !std::isnan(x[e]))
                fail("lbfgs: bounded variable %d = %g", e, x[e]);
    if (r.status == engine::kNonFinite)
        return;
    const double again = Objective::f(&o, x.data(), g.data());
    if (!sameBits(again, r.f))
        fail("lbfgs returned f %a, the objective at its x %a (status %d)", r.f, again, r.status);
    if (std::isfinite(f0) && !(r.f <= f0))
        fail("lbfgs ended at %.17g above its start %.17g", r.f, f0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader rd(data, size);
    const SearchInput in = SearchInput::read(rd);
    const int k = in.nstart;
    stub::reset();

    // the whole run, twice
    const Faults none;
    std::unique_ptr<BatchRun> whole =
        runBatch(in.pb, in.starts, k, in.ctl, in.fs, none, in.seed);
    checkBatch(in.pb, *whole, k);
    if (!sameRun(*runBatch(in.pb, in.starts, k, in.ctl, in.fs, none, in.seed), *whole))
        fail("the same batch twice gave different results");

    // an interrupt at one of the checks the whole run made
    if (in.faults.interruptAt >= 0 && whole->checks > 0) {
        Faults f;
        f.interruptAt = in.faults.interruptAt % whole->checks;
        std::unique_ptr<BatchRun> cut = runBatch(in.pb, in.starts, k, in.ctl, in.fs, f, in.seed);
        if (!cut->fired)
            fail("interrupt at check %ld of %ld did not fire", f.interruptAt, whole->checks);
        checkBatch(in.pb, *cut, k);
        const int npar = in.pb.npar();
        for (int j = 0; j < k; j++) {
            if (cut->startStatus[j] != 0 || j >= cut->r.nfitted)
                continue;
            if (whole->startStatus[j] != 0 || !sameBits(cut->startStress[j], whole->startStress[j]))
                fail("start %d fitted before the interrupt: stress %a, the whole run's %a", j,
                     cut->startStress[j], whole->startStress[j]);
            for (int e = 0; e < npar; e++)
                if (!sameBits(cut->startPar[j * npar + e], whole->startPar[j * npar + e]))
                    fail("start %d fitted before the interrupt: parameter %d differs", j, e);
        }
        if (cut->r.best >= 0 && whole->r.best >= 0 &&
            !(cut->r.bestStress >= whole->r.bestStress - 1e-12 * in.fs.norm))
            fail("interrupted best %.17g below the whole run's %.17g", cut->r.bestStress,
                 whole->r.bestStress);
    }

    // a minimisation that fails
    if (in.faults.failAt >= 0 && whole->minimisations > 0) {
        Faults f;
        f.failAt = in.faults.failAt % whole->minimisations;
        checkBatch(in.pb, *runBatch(in.pb, in.starts, k, in.ctl, in.fs, f, in.seed), k);
    }

    checkLbfgs(in);
    checkNoAllocation("the batch");
    stub::reset();
    return 0;
}
