// Faults injected at every point of small solver runs, each checked against
// the exit state the library promises:
//   decomposition c fails   every host vector as it was when decomposition c
//                           started in an unfailing run (copied there by the
//                           probe of svd_probe.cpp), the console up to that
//                           point plus exactly "Error (SVD) code %d \n"; and,
//                           against a separate run stopped after iteration
//                           t - 1: stress 0..t-1 and the distances equal, stress
//                           t on untouched, the centres and sizes equal (box:
//                           columns k..p-1, where dimension k failed);
//   calloc k fails          the memory line alone, every host vector untouched
//                           (boxgrad: the same gradient bit for bit);
//   interrupt check k fires every host vector as a run stopped after
//                           iteration k left it, its console without the two
//                           closing lines;
//   a NaN centre in column k the matrix of the first decomposition it reaches
//                           (sphere: the first; box: dimension k) is refused
//                           with status -5 before LAPACK: the start's stress
//                           and distances, the columns from k on untouched;
//   threads cannot start    the evaluation engine, asked for 8 threads in a
//                           child process whose user may run only 1, 2 or 4
//                           tasks (RLIMIT_NPROC, after giving up root, which
//                           the limit does not bind): with 1, no thread
//                           starts and the calling thread does every block;
//                           stress and gradient are those of one thread bit
//                           for bit; nothing allocated.
// Each calloc, decomposition and interrupt check is enumerated until a run
// makes no more of them, and every run must free all it obtained. Built with
// AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
#include <climits>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <vector>
#include "checks.h"
#include "host_stub.h"
#include "host/exports.h"
#include "engine/evaluate.h"
#include "svd_probe.h"
#include "batch_harness.h"
#include <atomic>
#include <new>

using fuzz::Vec;
using fuzz::format;
using fuzz::arg;

namespace {

struct Problem {
    bool box;
    int n, p, relax, rescale, maxIter, printEvery;
    double eps;
    Vec X{0}, size{0}, lowerDiss{0}, upperDiss{0};

    std::string name() const
    {
        return format("%s n=%d p=%d relax=%d rescale=%d eps=%g maxIter=%d",
                      box ? "mmBox" : "mmSph", n, p, relax, rescale, eps, maxIter);
    }
};

Problem makeProblem(bool box, int n, int p, int relax, int rescale, double eps,
                    unsigned seed)
{
    Problem pb{box, n, p, relax, rescale, 5, 1 + static_cast<int>(seed % 2), eps};
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> centre(-3, 3), extent(0.1, 1), diss(0, 4);
    pb.X = Vec(n * p);
    pb.size = Vec(box ? n * p : n);
    pb.lowerDiss = Vec(n * n, 0.0);
    pb.upperDiss = Vec(n * n, 0.0);
    for (std::size_t e = 0; e < pb.X.size(); e++)
        pb.X[e] = centre(gen);
    for (std::size_t e = 0; e < pb.size.size(); e++)
        pb.size[e] = extent(gen);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < j; i++) {
            const double a = diss(gen), b = diss(gen);
            pb.lowerDiss[i + j * n] = pb.lowerDiss[j + i * n] = std::min(a, b);
            pb.upperDiss[i + j * n] = pb.upperDiss[j + i * n] = std::max(a, b) + 1;
        }
    return pb;
}

// Host vectors of a call and what the stub saw.
struct State {
    Vec X{0}, size{0}, stress{0}, lowerDist{0}, upperDist{0};
    std::string console;
    long live = 0, checks = 0;
    std::size_t callocs = 0, callocBytes = 0, svdCalls = 0;
};

State* current = nullptr;
std::vector<State>* snapshots = nullptr;

void takeSnapshot()
{
    State s;
    s.X = current->X;
    s.size = current->size;
    s.stress = current->stress;
    s.lowerDist = current->lowerDist;
    s.upperDist = current->upperDist;
    s.console = stub::console();
    snapshots->push_back(s);
}

enum class Plan { None, Svd, Calloc, Interrupt };

State run(const Problem& pb, int maxIter, Plan plan = Plan::None, long at = 0,
          int code = 0, std::vector<State>* snaps = nullptr)
{
    State st;
    st.X = pb.X;
    st.size = pb.size;
    st.stress = Vec(std::max(maxIter + 1, 1));
    st.lowerDist = Vec(pb.n * pb.n);
    st.upperDist = Vec(pb.n * pb.n);
    stub::reset();
    if (plan == Plan::Svd)
        stub::failSvdAt(at, code);
    else if (plan == Plan::Calloc)
        stub::failCallocAt(at);
    else if (plan == Plan::Interrupt)
        stub::interruptAt(at);
    current = &st;
    snapshots = snaps;
    probe::onDecompose = snaps ? takeSnapshot : nullptr;

    auto n = arg(pb.n), p = arg(pb.p), relax = arg(pb.relax), rescale = arg(pb.rescale),
         iters = arg(maxIter), every = arg(pb.printEvery);
    auto eps = arg(pb.eps);
    (pb.box ? mmBox : mmSph)(st.X.data(), st.size.data(), st.stress.data(),
                             st.lowerDist.data(), st.upperDist.data(),
                             pb.lowerDiss.data(), pb.upperDiss.data(), eps.get(),
                             relax.get(), rescale.get(), n.get(), p.get(),
                             iters.get(), every.get());
    probe::onDecompose = nullptr;
    st.console = stub::console();
    st.live = stub::liveBlocks();
    st.checks = stub::interruptChecks();
    st.svdCalls = stub::svdCalls().size();
    const auto req = stub::callocRequests();
    st.callocs = req.size();
    st.callocBytes = req.empty() ? 0 : req[0];
    stub::reset();
    return st;
}

// Tallies and the first failures, with the problem they came from.
struct Tally {
    long injected = 0, survived = 0;
};
Tally svdTally, callocTally, interruptTally, refusalTally, threadTally;
std::vector<std::string> failures;

struct Check {
    std::string what;
    bool ok = true;
    void expect(bool cond, const std::string& msg)
    {
        if (!cond) {
            ok = false;
            if (failures.size() < 40)
                failures.push_back(what + ": " + msg);
        }
    }
};

bool columnsSame(const Vec& a, const Vec& b, int n, int from, int to)
{
    for (int e = from * n; e < to * n; e++)
        if (!fuzz::sameBits(a[e], b[e]))
            return false;
    return true;
}

bool allSentinel(const Vec& v, std::size_t from = 0)
{
    for (std::size_t e = from; e < v.size(); e++)
        if (!fuzz::isSentinel(v[e]))
            return false;
    return true;
}

// Drops the last `k` lines.
std::string withoutLastLines(const std::string& s, int k)
{
    std::size_t end = s.size();
    for (int i = 0; i < k && end > 0; i++) {
        const std::size_t nl = s.rfind('\n', end - 2);
        end = nl == std::string::npos ? 0 : nl + 1;
    }
    return s.substr(0, end);
}

const int kCodes[] = {1, 3, -4, 17, INT_MAX, -1};

void svdFaults(const Problem& pb)
{
    std::vector<State> snaps;
    const State clean = run(pb, pb.maxIter, Plan::None, 0, 0, &snaps);
    Check base{pb.name() + " clean run"};
    base.expect(clean.live == 0, "workspace not freed");
    base.expect(snaps.size() == clean.svdCalls, "probe missed decompositions");
    const int perIter = pb.box ? pb.p : 1;

    for (long c = 1; c <= static_cast<long>(snaps.size()); c++) {
        const int code = kCodes[c % 6];
        const int t = static_cast<int>((c - 1) / perIter) + 1;
        const int k = static_cast<int>((c - 1) % perIter);
        const State got = run(pb, pb.maxIter, Plan::Svd, c, code);
        const State& want = snaps[c - 1];
        Check ck{format("%s: decomposition %ld fails (iteration %d, dimension %d)",
                        pb.name().c_str(), c, t, k)};
        svdTally.injected++;
        ck.expect(got.svdCalls == static_cast<std::size_t>(c), "decompositions went on");
        ck.expect(got.console == want.console + format("Error (SVD) code %d \n", code),
                  "console \"" + got.console + "\"");
        ck.expect(got.X.sameBitsAs(want.X), "centres differ from the state at the failure");
        ck.expect(got.size.sameBitsAs(want.size), "sizes differ from the state at the failure");
        ck.expect(got.stress.sameBitsAs(want.stress), "stress differs from the state at the failure");
        ck.expect(got.lowerDist.sameBitsAs(want.lowerDist) && got.upperDist.sameBitsAs(want.upperDist),
                  "distances differ from the state at the failure");
        ck.expect(got.live == 0, "workspace not freed");

        // Against the run stopped after iteration t - 1.
        const State ref = run(pb, t - 1);
        bool early = true;
        for (int e = 0; e < t; e++)
            early = early && fuzz::sameBits(got.stress[e], ref.stress[e]);
        ck.expect(early, "stress 0..t-1 differs from the run stopped at t-1");
        ck.expect(allSentinel(got.stress, t), "stress entry t or later written");
        ck.expect(got.lowerDist.sameBitsAs(ref.lowerDist) && got.upperDist.sameBitsAs(ref.upperDist),
                  "distances differ from the run stopped at t-1");
        if (pb.box) {
            ck.expect(columnsSame(got.X, ref.X, pb.n, k, pb.p) &&
                          columnsSame(got.size, ref.size, pb.n, k, pb.p),
                      "columns from the failed dimension on differ from the run stopped at t-1");
        } else {
            ck.expect(got.X.sameBitsAs(ref.X) && got.size.sameBitsAs(ref.size),
                      "configuration differs from the run stopped at t-1");
        }
        if (ck.ok)
            svdTally.survived++;
    }
}

void callocFaults(const Problem& pb)
{
    for (long k = 1;; k++) {
        const State got = run(pb, pb.maxIter, Plan::Calloc, k);
        if (got.callocs < static_cast<std::size_t>(k))
            break;
        Check ck{format("%s: calloc %ld fails", pb.name().c_str(), k)};
        callocTally.injected++;
        ck.expect(got.console == format("Error (memory) cannot obtain workspace of %.0f bytes \n",
                                        static_cast<double>(got.callocBytes)),
                  "console \"" + got.console + "\"");
        ck.expect(got.X.sameBitsAs(pb.X) && got.size.sameBitsAs(pb.size), "configuration changed");
        ck.expect(allSentinel(got.stress), "stress written");
        ck.expect(allSentinel(got.lowerDist) && allSentinel(got.upperDist), "distances written");
        ck.expect(got.svdCalls == 0 && got.checks == 0, "work done without a workspace");
        ck.expect(got.live == 0, "a block left allocated");
        if (ck.ok)
            callocTally.survived++;
    }
}

void interruptFaults(const Problem& pb)
{
    for (long k = 1;; k++) {
        const State got = run(pb, pb.maxIter, Plan::Interrupt, k);
        if (got.checks < k)
            break;
        Check ck{format("%s: interrupt at check %ld", pb.name().c_str(), k)};
        interruptTally.injected++;
        const State ref = run(pb, static_cast<int>(k));
        ck.expect(got.checks == k, "checks went on after the interrupt");
        ck.expect(got.console == withoutLastLines(ref.console, 2), "console \"" + got.console + "\"");
        ck.expect(got.X.sameBitsAs(ref.X) && got.size.sameBitsAs(ref.size),
                  "configuration differs from the run stopped at that iteration");
        bool same = true;
        for (long e = 0; e <= k; e++)
            same = same && fuzz::sameBits(got.stress[e], ref.stress[e]);
        ck.expect(same, "stress history differs");
        ck.expect(allSentinel(got.stress, static_cast<std::size_t>(k) + 1), "stress written past the interrupt");
        ck.expect(got.lowerDist.sameBitsAs(ref.lowerDist) && got.upperDist.sameBitsAs(ref.upperDist),
                  "distances differ");
        ck.expect(got.live == 0, "workspace not freed");
        if (ck.ok)
            interruptTally.survived++;
    }
}

void nonFiniteRefusals(const Problem& start)
{
    for (int k = 0; k < start.p; k++) {
        Problem pb = start;
        pb.X[k * pb.n] = NAN;
        const State got = run(pb, pb.maxIter);
        const State ref = run(pb, 0);
        const int firstCol = pb.box ? k : 0;
        Check ck{format("%s: NaN centre in column %d", pb.name().c_str(), k)};
        refusalTally.injected++;
        ck.expect(got.console == ref.console + "Error (SVD) code -5 \n",
                  "console \"" + got.console + "\"");
        ck.expect(got.svdCalls == static_cast<std::size_t>(firstCol),
                  format("%zu LAPACK calls", got.svdCalls));
        ck.expect(fuzz::sameBits(got.stress[0], ref.stress[0]) && allSentinel(got.stress, 1),
                  "stress history");
        ck.expect(got.lowerDist.sameBitsAs(ref.lowerDist) && got.upperDist.sameBitsAs(ref.upperDist),
                  "distances differ from the start's");
        ck.expect(columnsSame(got.X, pb.X, pb.n, firstCol, pb.p) &&
                      columnsSame(got.size, pb.size, pb.n, pb.box ? firstCol : 0, pb.box ? pb.p : 1),
                  "columns not yet solved changed");
        ck.expect(got.live == 0, "workspace not freed");
        if (ck.ok)
            refusalTally.survived++;
    }
}

// boxgrad's one allocation (its two distance matrices): failing it must give
// the same gradient through the fallback. The other three routines must not
// allocate at all.
void evaluatorFaults()
{
    std::mt19937 gen(99);
    std::uniform_real_distribution<double> u(-2, 3);
    for (int n = 1; n <= 6; n++)
        for (int p = 1; p <= 3; p++) {
            Vec X(n * p), s(n * p), lD(n * n), uD(n * n), grad(2 * n * p), grad2(2 * n * p);
            for (Vec* v : {&X, &s, &lD, &uD})
                for (std::size_t e = 0; e < v->size(); e++)
                    (*v)[e] = u(gen);
            auto pn = arg(n), pp = arg(p);
            for (long k = 1;; k++) {
                stub::reset();
                boxgrad(grad.data(), X.data(), s.data(), lD.data(), uD.data(), pn.get(), pp.get());
                stub::reset();
                stub::failCallocAt(k);
                boxgrad(grad2.data(), X.data(), s.data(), lD.data(), uD.data(), pn.get(), pp.get());
                const std::size_t calls = stub::callocRequests().size();
                const long live = stub::liveBlocks();
                stub::reset();
                if (calls < static_cast<std::size_t>(k))
                    break;
                Check ck{format("boxgrad n=%d p=%d: calloc %ld fails", n, p, k)};
                callocTally.injected++;
                ck.expect(grad2.sameBitsAs(grad), "gradient differs from the one with work matrices");
                ck.expect(live == 0, "a block left allocated");
                if (ck.ok)
                    callocTally.survived++;
            }

            Vec L(n * n), U(n * n), value(1), sg(n * p + n);
            stub::reset();
            bidist(X.data(), s.data(), L.data(), U.data(), pn.get(), pp.get());
            boxobj(value.data(), X.data(), s.data(), lD.data(), uD.data(), pn.get(), pp.get());
            sphgrad(sg.data(), X.data(), s.data(), lD.data(), L.data(), U.data(), lD.data(),
                    uD.data(), pn.get(), pp.get());
            Check ck{format("bidist, boxobj, sphgrad n=%d p=%d", n, p)};
            ck.expect(stub::callocRequests().empty(), "allocated memory");
            stub::reset();
        }
}

// One evaluation of a weighted problem of 10 blocks, stress then gradient.
std::vector<double> evaluateEngine(engine::Model model, int threads, int* ran)
{
    const int n = 600, p = 2;
    std::mt19937 gen(model == engine::kBox ? 5 : 6);
    std::uniform_real_distribution<double> u(-1, 3);
    Vec X(n * p), size(static_cast<long>(engine::sizeCount(n, p, model))), lD(n * n),
        uD(n * n), W(n * n);
    for (Vec* v : {&X, &size, &lD, &uD, &W})
        for (std::size_t e = 0; e < v->size(); e++)
            (*v)[e] = u(gen);
    const engine::PairData d{n, p, model, X.data(), size.data(), lD.data(), uD.data(),
                             W.data(), 1.0};
    Vec scratch(static_cast<long>(engine::scratchLength(n, p, model, true, true)));
    std::vector<int> first(engine::blockCount(n) + 1);
    std::vector<double> out(1 + engine::gradientLength(n, p, model));
    *ran = engine::evaluate(d, true, threads, &out[0], &out[1], scratch.data(), first.data());
    return out;
}

// Runs the engine on 8 threads in a child process that may run `tasks`
// tasks in all; the child reports through a pipe and ends with _exit (the
// leak check at exit would need a thread of its own).
std::vector<int> threadsRan;

void threadStartFaults()
{
    for (engine::Model model : {engine::kBox, engine::kSphere})
        for (int tasks : {1, 2, 4}) {
            int ran1 = 0;
            stub::reset();
            const std::vector<double> want = evaluateEngine(model, 1, &ran1);
            Check ck{format("engine %s, 8 threads, %d tasks allowed",
                            model == engine::kBox ? "box" : "sphere", tasks)};
            ck.expect(stub::callocRequests().empty(), "allocated memory");
            threadTally.injected++;
            int fd[2];
            if (pipe(fd) != 0) {
                ck.expect(false, "no pipe");
                continue;
            }
            std::fflush(stdout);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fd[0]);
                const rlimit lim{static_cast<rlim_t>(tasks), static_cast<rlim_t>(tasks)};
                int ran = -1;
                int same = 0;
                const bool root = geteuid() == 0;
                if ((!root || (setgid(65534) == 0 && setuid(65534) == 0)) &&
                    setrlimit(RLIMIT_NPROC, &lim) == 0) {
                    const std::vector<double> got = evaluateEngine(model, 8, &ran);
                    same = got.size() == want.size() &&
                           std::memcmp(got.data(), want.data(), sizeof(double) * got.size()) == 0;
                }
                const int msg[2] = {ran, same};
                const ssize_t w = write(fd[1], msg, sizeof msg);
                _exit(w == static_cast<ssize_t>(sizeof msg) ? 0 : 2);
            }
            close(fd[1]);
            int msg[2] = {-2, 0};
            const ssize_t got = read(fd[0], msg, sizeof msg);
            close(fd[0]);
            int status = 0;
            waitpid(pid, &status, 0);
            ck.expect(got == static_cast<ssize_t>(sizeof msg) && WIFEXITED(status) &&
                          WEXITSTATUS(status) == 0,
                      "child failed");
            ck.expect(msg[0] >= 1, "could not give up root or set the limit");
            // The child is the user's one task when it may run 1: no thread
            // starts. With more, a thread that has done its share and ended
            // frees its place for the next, so how many ran varies.
            ck.expect(msg[0] >= 1 && msg[0] <= 8 && (tasks > 1 || msg[0] == 1),
                      format("%d threads ran", msg[0]));
            if (msg[0] >= 1)
                threadsRan.push_back(msg[0]);
            ck.expect(msg[1] == 1, "stress or gradient differs from one thread's");
            if (ck.ok)
                threadTally.survived++;
        }
}

// --- the default fit's core ----------------------------------------------

// operator new, wrapped (-Wl,--wrap=_Znwm): when armed, allocation k (and,
// with every > 0, each k-th after it) throws std::bad_alloc. The engine's
// core allocates nothing but the state of the threads it starts.
std::atomic<long> newCalls{0};
long newFailAt = -1, newEvery = 0;
std::atomic<bool> newArmed{false};

} // namespace

extern "C" void* __real__Znwm(std::size_t size);
extern "C" void* __wrap__Znwm(std::size_t size)
{
    if (newArmed) {
        const long k = newCalls++;
        if (k == newFailAt || (newEvery > 0 && k >= newFailAt && (k - newFailAt) % newEvery == 0))
            throw std::bad_alloc();
    }
    return __real__Znwm(size);
}

namespace {

Tally batchInterruptTally, batchFitTally, newTally;
long batchProblems = 0;
const double kShake[] = {0.02, 0.05, 0.1, 0.2, 0.4};
const char* kKindName[] = {"interval", "nested", "sources"};

std::string batchName(const fuzz::BatchProblem& pb)
{
    return format("batch %s %s n=%d p=%d K=%d%s", kKindName[pb.kind],
                  pb.model == engine::kBox ? "box" : "sphere", pb.n, pb.p, pb.K,
                  pb.weighted ? " weighted" : "");
}

// For small problems of each model: the interrupt at every check the whole
// batch makes must stop it with status 1, every start fitted before it
// the whole run's bit for bit and the best so far no lower than the whole
// run's (but for the allowance of a kept start); the failure of every
// minimisation in turn must leave a valid batch (status 0 or 2). Every run
// holds the batch's invariants (checkBatch aborts otherwise).
void batchFaults()
{
    for (int kind = fuzz::kIntervalFit; kind <= fuzz::kSourcesFit; kind++)
        for (engine::Model model : {engine::kBox, engine::kSphere}) {
            double norm = 0.0;
            const fuzz::BatchProblem pb = fuzz::makeBatchProblem(
                kind, model, 6, 2, 2, 40 + kind * 2 + model, (kind + model) % 2 == 1, &norm);
            const int k = 4;
            const Vec starts = fuzz::makeStarts(pb, k, 50 + kind);
            fuzz::FitSettings fs;
            fs.norm = norm;
            fs.checkEvery = 8;
            const engine::SearchControl ctl = fuzz::batchControl(pb, 30, 60, 2, kShake, 5);
            const fuzz::Faults none;
            stub::reset();
            std::unique_ptr<fuzz::BatchRun> whole =
                fuzz::runBatch(pb, starts, k, ctl, fs, none, 1);
            fuzz::checkBatch(pb, *whole, k);
            Check base{batchName(pb)};
            base.expect(whole->r.status == 0, format("status %d", whole->r.status));
            base.expect(whole->checks > 0 && whole->minimisations > 0, "no checks or fits");
            base.expect(stub::callocRequests().empty(), "allocated memory");
            batchProblems++;
            const int npar = pb.npar();
            for (long at = 0; at < whole->checks; at++) {
                fuzz::Faults f;
                f.interruptAt = at;
                std::unique_ptr<fuzz::BatchRun> cut = fuzz::runBatch(pb, starts, k, ctl, fs, f, 1);
                fuzz::checkBatch(pb, *cut, k);
                Check ck{format("%s, interrupt at check %ld", batchName(pb).c_str(), at)};
                batchInterruptTally.injected++;
                ck.expect(cut->fired && cut->r.status == 1,
                          format("status %d after the interrupt", cut->r.status));
                for (int j = 0; j < cut->r.nfitted; j++)
                    if (cut->startStatus[j] == 0)
                        for (int e = 0; e < npar; e++)
                            ck.expect(fuzz::sameBits(cut->startPar[j * npar + e],
                                                     whole->startPar[j * npar + e]),
                                      format("start %d, fitted before it, differs", j));
                if (cut->r.best >= 0)
                    ck.expect(cut->r.bestStress >= whole->r.bestStress - 1e-12 * norm,
                              "best below the whole run's");
                if (ck.ok)
                    batchInterruptTally.survived++;
            }
            for (long at = 0; at < whole->minimisations; at++) {
                fuzz::Faults f;
                f.failAt = at;
                std::unique_ptr<fuzz::BatchRun> run = fuzz::runBatch(pb, starts, k, ctl, fs, f, 1);
                fuzz::checkBatch(pb, *run, k);
                Check ck{format("%s, minimisation %ld fails", batchName(pb).c_str(), at)};
                batchFitTally.injected++;
                ck.expect(run->r.status == 0 || run->r.status == 2,
                          format("status %d", run->r.status));
                if (ck.ok)
                    batchFitTally.survived++;
            }
            stub::reset();
        }
}

// One evaluation (stress and gradient) of a model of several blocks on
// `threads` threads, as one vector; *ran the threads that ran.
void arm(bool on) { newArmed = on; }

std::vector<double> evaluateModel(const fuzz::BatchProblem& pb, const Vec& x, int threads)
{
    fuzz::BatchProblem at = pb;
    at.threads = threads;
    fuzz::BatchModel m(at);
    std::vector<double> out(1 + pb.npar());
    newCalls = 0;
    arm(true);
    out[0] = fuzz::BatchModel::stress(&m, x.data(), true, &out[1]);
    arm(false);
    return out;
}

// operator new failing inside the engine: the threads whose state cannot be
// allocated are not started and their blocks fall to the calling thread.
// Each allocation of a 4-thread evaluation of each model fails in turn,
// then every one; and a batch on 3 threads with every other allocation
// failing. Every result must be one thread's, bit for bit.
void allocationFaults()
{
    for (int kind = fuzz::kIntervalFit; kind <= fuzz::kSourcesFit; kind++)
        for (engine::Model model : {engine::kBox, engine::kSphere}) {
            double norm = 0.0;
            const fuzz::BatchProblem pb =
                fuzz::makeBatchProblem(kind, model, 300, 2, 2, 60 + kind * 2 + model, true, &norm);
            const Vec x = fuzz::makeStarts(pb, 1, 70 + kind);
            newFailAt = -1;
            const std::vector<double> want = evaluateModel(pb, x, 1);
            const std::vector<double> free4 = evaluateModel(pb, x, 4);
            const long allocs = newCalls;
            Check base{format("%s, 4 threads", batchName(pb).c_str())};
            base.expect(allocs > 0, "no allocation seen (is operator new wrapped?)");
            base.expect(free4 == want, "4 threads differ from 1");
            for (long at = -1; at < allocs; at++) {
                newFailAt = at < 0 ? 0 : at;
                newEvery = at < 0 ? 1 : 0;  // at = -1: every allocation fails
                const std::vector<double> got = evaluateModel(pb, x, 4);
                newEvery = 0;
                Check ck{format("%s, 4 threads, %s", batchName(pb).c_str(),
                                at < 0 ? "every allocation fails"
                                       : format("allocation %ld fails", at).c_str())};
                newTally.injected++;
                ck.expect(std::memcmp(got.data(), want.data(), sizeof(double) * want.size()) == 0,
                          "the result differs from one thread's");
                if (ck.ok)
                    newTally.survived++;
            }
        }

    // a batch of two blocks on 3 threads, every other allocation failing
    for (int kind = fuzz::kIntervalFit; kind <= fuzz::kSourcesFit; kind++) {
        double norm = 0.0;
        fuzz::BatchProblem pb =
            fuzz::makeBatchProblem(kind, engine::kBox, 260, 2, 2, 80 + kind, false, &norm);
        const Vec starts = fuzz::makeStarts(pb, 2, 90 + kind);
        fuzz::FitSettings fs;
        fs.norm = norm;
        const engine::SearchControl ctl = fuzz::batchControl(pb, 4, 10, 2, kShake, 5);
        pb.threads = 1;
        std::unique_ptr<fuzz::BatchRun> want = fuzz::runBatch(pb, starts, 2, ctl, fs, {}, 3);
        pb.threads = 3;
        newCalls = 0;
        newFailAt = 1;
        newEvery = 2;
        std::unique_ptr<fuzz::BatchRun> got = fuzz::runBatch(pb, starts, 2, ctl, fs, {}, 3, arm);
        newEvery = 0;
        Check ck{format("%s, 3 threads, every other allocation fails", batchName(pb).c_str())};
        newTally.injected++;
        ck.expect(newCalls > 2, "no allocations failed");
        ck.expect(fuzz::sameRun(*got, *want), "the batch differs from one thread's");
        if (ck.ok)
            newTally.survived++;
    }
}

} // namespace

int main()
{
    long problems = 0;
    for (int box = 0; box <= 1; box++)
        for (int n = 2; n <= 5; n++)
            for (int p = 1; p <= 3; p++)
                for (int relax = 0; relax <= 1; relax++)
                    for (int rescale = 0; rescale <= 1; rescale++)
                        for (double eps : {0.0, 1e-4}) {
                            const unsigned seed = static_cast<unsigned>(
                                ((box * 8 + n) * 8 + p) * 4 + relax * 2 + rescale);
                            const Problem pb = makeProblem(box, n, p, relax, rescale, eps, seed);
                            svdFaults(pb);
                            callocFaults(pb);
                            interruptFaults(pb);
                            nonFiniteRefusals(pb);
                            problems++;
                        }
    evaluatorFaults();
    threadStartFaults();
    batchFaults();
    allocationFaults();

    for (const std::string& f : failures)
        std::printf("FAILED %s\n", f.c_str());
    const long injected = svdTally.injected + callocTally.injected +
                          interruptTally.injected + refusalTally.injected +
                          threadTally.injected + batchInterruptTally.injected +
                          batchFitTally.injected + newTally.injected;
    const long survived = svdTally.survived + callocTally.survived +
                          interruptTally.survived + refusalTally.survived +
                          threadTally.survived + batchInterruptTally.survived +
                          batchFitTally.survived + newTally.survived;
    std::printf("solver problems: %ld (n 2..5, p 1..3, relax, rescale, eps 0 and 1e-4)\n", problems);
    std::printf("decomposition failures: %ld injected, %ld survived\n", svdTally.injected, svdTally.survived);
    std::printf("allocation failures:    %ld injected, %ld survived\n", callocTally.injected, callocTally.survived);
    std::printf("interrupts:             %ld injected, %ld survived\n", interruptTally.injected, interruptTally.survived);
    std::printf("non-finite refusals:    %ld injected, %ld survived\n", refusalTally.injected, refusalTally.survived);
    std::string ran;
    for (int t : threadsRan)
        ran += format(" %d", t);
    std::printf("engine threads that ran (of 8, 1, 2, 4 tasks allowed; box, sphere):%s\n",
                ran.c_str());
    std::printf("thread start failures:  %ld injected, %ld survived\n", threadTally.injected, threadTally.survived);
    std::printf("batch problems: %ld (one configuration, nested, sources; box, sphere)\n", batchProblems);
    std::printf("batch interrupts:       %ld injected, %ld survived\n", batchInterruptTally.injected, batchInterruptTally.survived);
    std::printf("failing fits:           %ld injected, %ld survived\n", batchFitTally.injected, batchFitTally.survived);
    std::printf("engine allocation failures: %ld injected, %ld survived\n", newTally.injected, newTally.survived);
    std::printf("faults injected: %ld, survived: %ld\n", injected, survived);
    return injected == survived && failures.empty() ? 0 : 1;
}
