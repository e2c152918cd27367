// Every routine called from several threads at once, each on vectors of its
// own, must give bit for bit what serial calls give, and ThreadSanitizer
// (this program's build) must report nothing. The evaluation engine's calls
// run their blocks on threads of their own as well; each is compared with
// the same evaluation on the calling thread alone. The solvers print through
// the stub's Rprintf, whose buffer is shared under a mutex: the lines of all
// threads together must be those of the serial calls, as many times over.
//   threads [THREADS [ROUNDS]]   (default 8 threads, 20 rounds)
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>
#include "checks.h"
#include "host_stub.h"
#include "host/exports.h"
#include "engine/evaluate.h"
#include "engine/nested_place.h"
#include "engine/threads.h"
#include "batch_harness.h"

using fuzz::Vec;
using fuzz::arg;

namespace {

// One call: its inputs, and a function that runs it on fresh copies and
// returns every output vector, concatenated; `reference`, when set, gives
// what the call must return (otherwise a serial call gives it).
struct Task {
    // Printed when a threaded result differs, so it carries the sizes and options that tell one
    // task from another.
    std::string name;
    // Run by several threads at the same moment through one shared Task, so the closure may only
    // read what it captured; every buffer it writes has to be made inside the call.
    std::function<std::vector<double>()> call;
    // Set where the call itself uses several threads: the expected result then comes from the same
    // work on one thread, so a dependence on the thread count shows up as well as a clash between
    // callers.
    std::function<std::vector<double>()> reference = nullptr;
};

// Takes one draw from gen per element, so the inputs depend on the order of the calls: adding a
// draw early in makeTasks changes all later data from the same generator.
Vec randomVec(std::mt19937& gen, long len, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    Vec v(len);
    for (std::size_t e = 0; e < v.size(); e++)
        v[e] = u(gen);
    return v;
}

// Draws one value for each pair i < j and stores it in both places of the column-major matrix; the
// diagonal stays zero. For n = 4 that is 6 draws.
Vec symmetric(std::mt19937& gen, int n, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    Vec m(n * n, 0.0);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < j; i++)
            m[i + j * n] = m[j + i * n] = u(gen);
    return m;
}

void append(std::vector<double>& out, const Vec& v)
{
    out.insert(out.end(), v.data(), v.data() + v.size());
}

// Builds all inputs from fixed seeds, so every run tests the same data. The closures outlive this
// function, so they hold their inputs by value or through shared pointers, never by reference to
// locals.
std::vector<Task> makeTasks()
{
    std::vector<Task> tasks;
    std::mt19937 gen(2024);
    const int sizes[][2] = {{4, 2}, {7, 3}};
    for (const auto& np : sizes) {
        const int n = np[0], p = np[1];
        const Vec X = randomVec(gen, n * p, -3, 3), sph = randomVec(gen, n, 0.1, 1),
                  hw = randomVec(gen, n * p, 0.1, 1), lD = symmetric(gen, n, 0, 3);
        Vec uD = lD;
        // The diagonal elements are the multiples of n + 1 (0, 5, 10 and 15 for n = 4) and stay
        // zero; every other upper bound lies 1.5 above its lower bound.
        for (std::size_t e = 0; e < uD.size(); e++)
            uD[e] += e % (n + 1) == 0 ? 0.0 : 1.5;
        for (int box = 0; box <= 1; box++)
            for (int relax = 0; relax <= 1; relax++) {
                tasks.push_back({fuzz::format("%s n=%d p=%d relax=%d", box ? "mmBox" : "mmSph", n, p, relax),
                                 [=] {
                    // The solver gets writable pointers to x and size, so each call works on
                    // copies; the captured originals must stay as they are for the other threads
                    // and later rounds.
                    Vec x = X, size = box ? hw : sph, stress(41), L(n * n), U(n * n);
                    // Scalars go by pointer too, so each call makes its own instead of sharing one
                    // between threads.
                    auto pn = arg(n), pp = arg(p), r = arg(relax), rs = arg(relax),
                         it = arg(40), every = arg(1);
                    auto eps = arg(1e-12);
                    (box ? mmBox : mmSph)(x.data(), size.data(), stress.data(), L.data(),
                                          U.data(), lD.data(), uD.data(), eps.get(), r.get(),
                                          rs.get(), pn.get(), pp.get(), it.get(), every.get());
                    // All five arrays are compared, not just the final configuration, so a
                    // difference in any of them makes the task fail.
                    std::vector<double> out;
                    for (const Vec* v : {&x, &size, &stress, &L, &U})
                        append(out, *v);
                    return out;
                }});
            }
        tasks.push_back({fuzz::format("bidist n=%d", n), [=] {
            Vec L(n * n), U(n * n);
            auto pn = arg(n), pp = arg(p);
            bidist(X.data(), hw.data(), L.data(), U.data(), pn.get(), pp.get());
            std::vector<double> out;
            append(out, L);
            append(out, U);
            return out;
        }});
        tasks.push_back({fuzz::format("boxobj n=%d", n), [=] {
            Vec v(1);
            auto pn = arg(n), pp = arg(p);
            boxobj(v.data(), X.data(), hw.data(), lD.data(), uD.data(), pn.get(), pp.get());
            return std::vector<double>(v.data(), v.data() + 1);
        }});
        tasks.push_back({fuzz::format("boxgrad n=%d", n), [=] {
            Vec g(2 * n * p);
            auto pn = arg(n), pp = arg(p);
            boxgrad(g.data(), X.data(), hw.data(), lD.data(), uD.data(), pn.get(), pp.get());
            return std::vector<double>(g.data(), g.data() + g.size());
        }});
        // sphgrad takes the distances as input, so they are worked out here first, from the same X
        // and sph that it receives.
        tasks.push_back({fuzz::format("sphgrad n=%d", n), [=] {
            Vec c(n * n, 0.0), L(n * n, 0.0), U(n * n, 0.0), g(n * p + n);
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) {
                    double d = 0;
                    for (int k = 0; k < p; k++)
                        d += (X[i + k * n] - X[j + k * n]) * (X[i + k * n] - X[j + k * n]);
                    c[i + j * n] = std::sqrt(d);
                    // Overlapping spheres have smallest distance zero. With centres 1 apart and
                    // radii 0.6 and 0.7, the difference is -0.3, so L is 0 and U is 2.3.
                    L[i + j * n] = std::max(c[i + j * n] - sph[i] - sph[j], 0.0);
                    U[i + j * n] = c[i + j * n] + sph[i] + sph[j];
                }
            auto pn = arg(n), pp = arg(p);
            sphgrad(g.data(), X.data(), sph.data(), c.data(), L.data(), U.data(), lD.data(),
                    uD.data(), pn.get(), pp.get());
            return std::vector<double>(g.data(), g.data() + g.size());
        }});
    }
    // The engine: problems of 2 and 4 blocks, each call on 3 threads of its
    // own, against one thread.
    const int engineSizes[][2] = {{300, 2}, {400, 3}};
    for (const auto& np : engineSizes) {
        const int n = np[0], p = np[1];
        const Vec X = randomVec(gen, n * p, -3, 3), size = randomVec(gen, n * p, -1, 1),
                  lD = symmetric(gen, n, 0, 3), W = symmetric(gen, n, 0, 2);
        Vec uD = lD;
        for (std::size_t e = 0; e < uD.size(); e++)
            uD[e] += 1.5;
        for (int sphere = 0; sphere <= 1; sphere++) {
            // The lambda below is copied into both closures of its task, so the threaded call and
            // its reference each own a set of the inputs with equal values.
            const engine::Model model = sphere ? engine::kSphere : engine::kBox;
            // The vectors are captured by value; the problem points into
            // the copies of the call.
            auto evaluate = [=](int threads) {
                // Only the sphere model is given weights; the box tasks pass a null pointer, so
                // both forms of the argument are run.
                const engine::PairData d{n, p, model, X.data(), size.data(), lD.data(),
                                         uD.data(), sphere ? W.data() : nullptr, 1.0};
                // Scratch space and block table belong to this call alone. Sharing them between
                // tasks would let concurrent callers overwrite each other's work.
                Vec scratch(static_cast<long>(engine::scratchLength(n, p, model, true, true)));
                std::vector<int> first(engine::blockCount(n) + 1);
                // Element 0 takes the value and the gradient follows from element 1, so one
                // comparison covers both.
                std::vector<double> out(1 + engine::gradientLength(n, p, model));
                engine::evaluate(d, true, threads, &out[0], &out[1], scratch.data(),
                                 first.data());
                return out;
            };
            tasks.push_back({fuzz::format("engine %s n=%d", sphere ? "sphere" : "box", n),
                             [=] { return evaluate(3); }, [=] { return evaluate(1); }});
            // Distances depend on coordinates and sizes only, so the dissimilarity and weight
            // pointers are null here.
            auto distances = [=](int threads) {
                const engine::PairData d{n, p, model, X.data(), size.data(), nullptr,
                                         nullptr, nullptr, 1.0};
                // Filled with zeros so that an element the engine does not write compares equal
                // rather than holding leftover memory.
                Vec L(n * n, 0.0), U(n * n, 0.0);
                std::vector<int> first(engine::blockCount(n) + 1);
                engine::distances(d, threads, L.data(), U.data(), first.data());
                std::vector<double> out;
                append(out, L);
                append(out, U);
                return out;
            };
            tasks.push_back({fuzz::format("engine distances %s n=%d",
                                          sphere ? "sphere" : "box", n),
                             [=] { return distances(3); }, [=] { return distances(1); }});
        }
    }
    // New objects placed in a nested fit (2 levels, 60 fitted objects, 12
    // new ones), the objects on 3 threads of a pool of the call's own
    // against one thread.
    for (engine::Model model : {engine::kBox, engine::kSphere}) {
        // A generator of its own for each model, hiding the outer one: these inputs do not move
        // when tasks above are added or changed.
        std::mt19937 gen(300 + model);
        const int n = 60, p = 2, K = 2, m = 12;
        const long ns = static_cast<long>(engine::sizeCount(n, p, model));
        // Shared pointers let all copies of the closure use one set of data. Nothing may write to
        // it once the tasks exist, since threads read it without a lock.
        auto X = std::make_shared<Vec>(randomVec(gen, n * p, -3, 3));
        auto size = std::make_shared<std::vector<Vec>>();
        auto diss = std::make_shared<std::vector<Vec>>();  // L1, U1, L2, U2, W
        // The first level's sizes lie below 0.3 and the second's start there, so each object's
        // second-level size is at least its first.
        size->push_back(randomVec(gen, ns, 0.05, 0.3));
        size->push_back(randomVec(gen, ns, 0.3, 0.5));
        const Vec lo = randomVec(gen, m * n, 0.0, 3.0), span = randomVec(gen, m * n, 0.5, 2.0);
        Vec L1(m * n), U1(m * n), L2(m * n), U2(m * n), W(m * n, 1.0);
        // Makes the first level's interval lie inside the second's. With lo = 1 and span = 0.5,
        // level one is [1.3, 1.8] and level two is [1, 2.1].
        for (long e = 0; e < m * n; e++) {
            L1[e] = lo[e] + 0.3;
            U1[e] = L1[e] + span[e];
            L2[e] = lo[e];
            U2[e] = U1[e] + 0.3;
        }
        for (const Vec* v : {&L1, &U1, &L2, &U2, &W})
            diss->push_back(*v);
        auto place = [=](int threads) {
            const double* sp[] = {(*size)[0].data(), (*size)[1].data()};
            // Lower bounds sit at even positions of diss and upper bounds at odd ones; both levels
            // use the same weights, at position 4.
            const double* lp[] = {(*diss)[0].data(), (*diss)[2].data()};
            const double* up[] = {(*diss)[1].data(), (*diss)[3].data()};
            const double* wp[] = {(*diss)[4].data(), (*diss)[4].data()};
            const double lw[] = {1.0, 2.0};
            const engine::NestedPlaceData d{n, p, model, K, X->data(), sp, m,
                                            lp, up, wp, lw};
            const long npar = static_cast<long>(engine::nestedPlaceLength(p, model, K));
            // The pool comes before the work array, whose length is the pool's size times the
            // length for one thread. Making it inside the call keeps concurrent callers from
            // sharing a pool.
            engine::Pool pool(threads);
            Vec work(static_cast<long>(pool.size() *
                                       engine::nestedPlaceWorkLength(n, p, model, K)));
            Vec par(m * npar), stress(m), norm(m);
            engine::nestedPlaceObjects(d, 0, m, pool, threads, par.data(), stress.data(),
                                       norm.data(), work.data());
            std::vector<double> out;
            append(out, par);
            append(out, stress);
            append(out, norm);
            return out;
        };
        tasks.push_back({fuzz::format("engine nested placement %s",
                                      model == engine::kBox ? "box" : "sphere"),
                         [=] { return place(3); }, [=] { return place(1); }});
    }
    // The default fit's core (batch_harness.h): the nested and several-
    // source passes with their gradients, and a short batch of starts and
    // search of each model, on 3 threads of its own against one thread.
    for (int kind = fuzz::kIntervalFit; kind <= fuzz::kSourcesFit; kind++)
        for (engine::Model model : {engine::kBox, engine::kSphere}) {
            // norm is filled through its pointer below and must be set before the batch lambda is
            // created, because that lambda captures its value.
            auto pb = std::make_shared<fuzz::BatchProblem>();
            double norm = 0.0;
            *pb = fuzz::makeBatchProblem(kind, model, 260, 2, 2, 100 + 2 * kind + model, true,
                                         &norm);
            auto starts = std::make_shared<Vec>(fuzz::makeStarts(*pb, 2, 110 + kind));
            const std::string name = fuzz::format(
                "%s %s n=260", kind == fuzz::kIntervalFit ? "interval"
                               : kind == fuzz::kNestedFit ? "nested" : "sources",
                model == engine::kBox ? "box" : "sphere");
            // An interval fit gets only the batch task; the other kinds also get a single pass
            // with its gradient.
            if (kind != fuzz::kIntervalFit) {
                auto pass = [=](int threads) {
                    // The thread count is set on a copy, because pb is shared: writing to it would
                    // race with other threads running the same task.
                    fuzz::BatchProblem at = *pb;
                    at.threads = threads;
                    fuzz::BatchModel m(at);
                    std::vector<double> out(1 + at.npar());
                    out[0] = fuzz::BatchModel::stress(&m, starts->data(), true, &out[1]);
                    return out;
                };
                tasks.push_back({"engine pass " + name, [=] { return pass(3); },
                                 [=] { return pass(1); }});
            }
            auto batch = [=](int threads) {
                fuzz::BatchProblem at = *pb;
                at.threads = threads;
                fuzz::FitSettings fs;
                fs.norm = norm;
                // Constant data, initialised without run-time work, so concurrent calls can share
                // it and it outlives any pointer kept in the control.
                static const double shake[] = {0.05, 0.2};
                const engine::SearchControl ctl = fuzz::batchControl(at, 3, 8, 2, shake, 2);
                std::unique_ptr<fuzz::BatchRun> r =
                    fuzz::runBatch(at, *starts, 2, ctl, fs, fuzz::Faults{}, 5);
                // The evaluation count, status and moves are compared too, so a search that
                // reaches the same best point by another path still counts as a mismatch.
                std::vector<double> out = {r->r.bestStress, r->r.evaluations,
                                           static_cast<double>(r->r.status),
                                           static_cast<double>(r->r.moves)};
                append(out, r->bestPar);
                append(out, r->startStress);
                return out;
            };
            tasks.push_back({"engine batch " + name, [=] { return batch(3); },
                             [=] { return batch(1); }});
        }
    return tasks;
}

// Lengths are checked first, so the loop can index both vectors by the size of one.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t e = 0; e < a.size(); e++)
        if (!fuzz::sameBits(a[e], b[e]))
            return false;
    return true;
}

// A final newline adds no empty line, and text without one still yields its last line: "a\nb\n"
// and "a\nb" both give two. Empty text gives none.
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// Runs the tasks serially for the expected results and console lines, then repeats them on all
// threads and compares. Returns 0 only if every result and the console agree.
int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::vector<Task> tasks = makeTasks();

    // Serial results and console, one call each.
    stub::reset();
    // Kept in task order, so serial[i] belongs to tasks[i]. The threads only read it.
    std::vector<std::vector<double>> serial;
    for (const Task& t : tasks)
        serial.push_back(t.reference ? t.reference() : t.call());
    const std::vector<std::string> serialLines = lines(stub::console());
    // Clears the console after its lines were copied, so that what is read after the join comes
    // from the threads alone.
    stub::reset();

    std::atomic<long> calls{0}, mismatches{0};
    std::mutex m;
    std::condition_variable go;
    // Guarded by m, as is firstMismatch; the two counters are atomic and need no lock.
    bool started = false;
    std::vector<std::string> firstMismatch;
    std::vector<std::thread> pool;
    // id is captured by value because the loop changes it while threads start. The rest is
    // captured by reference and stays alive until the joins.
    for (int id = 0; id < threads; id++)
        pool.emplace_back([&, id] {
            {
                // Holds the threads back so that they start together. The predicate lets a thread
                // that arrives after the notification go straight on, and the inner scope frees
                // the mutex before any task runs.
                std::unique_lock<std::mutex> lock(m);
                go.wait(lock, [&] { return started; });
            }
            // A round visits each task exactly once, whatever the offset, and the console count
            // below relies on that. Thread 2 in round 1 starts at task 7, thread 3 at task 10, so
            // different routines overlap.
            for (int r = 0; r < rounds; r++)
                for (std::size_t q = 0; q < tasks.size(); q++) {
                    // Each thread walks the tasks from its own offset.
                    const std::size_t i = (q + id * 3 + r) % tasks.size();
                    const bool same = sameBits(tasks[i].call(), serial[i]);
                    calls++;
                    if (!same) {
                        mismatches++;
                        std::lock_guard<std::mutex> lock(m);
                        // Keeps at most ten names, possibly the same one repeated; mismatches
                        // still counts them all.
                        if (firstMismatch.size() < 10)
                            firstMismatch.push_back(tasks[i].name);
                    }
                }
        });
    {
        // Set under the mutex, or a thread that had just found it false could miss the
        // notification and wait for ever.
        std::lock_guard<std::mutex> lock(m);
        started = true;
    }
    go.notify_all();
    // After the joins, firstMismatch and the console can be read without a lock.
    for (std::thread& t : pool)
        t.join();

    // Every serial line, threads x rounds times over, in any interleaving.
    std::vector<std::string> want, got = lines(stub::console());
    for (int k = 0; k < threads * rounds; k++)
        want.insert(want.end(), serialLines.begin(), serialLines.end());
    // Sorting removes the order but keeps the number of copies, so a lost, doubled or broken line
    // still makes the two lists differ. With the defaults each serial line is expected 160 times.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    const bool consoleOk = want == got;

    for (const std::string& name : firstMismatch)
        std::printf("FAILED %s: results differ from the serial call\n", name.c_str());
    if (!consoleOk)
        std::printf("FAILED console: %zu lines, expected %zu\n", got.size(), want.size());
    std::printf("threads %d, rounds %d, calls %ld (%zu routines x inputs), mismatches %ld\n",
                threads, rounds, calls.load(), tasks.size(), mismatches.load());
    return mismatches == 0 && consoleOk ? 0 : 1;
}
