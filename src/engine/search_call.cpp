// The .Call entry of the default strategy's batch (search.h): the starts
// fitted by limited-memory BFGS (lbfgs.h) and the funnels of their minima
// searched, with no return to R between evaluations, fits or moves. The
// moves draw from R's own generator (unif_rand and friends), so the
// caller's seed decides them.
//
// The fits run on the threads of one pool, made once per call: the starts
// of a stage, the stream of an origin's moves and the tunneling's chains,
// a fit (a chain) a task, each thread with its own minimiser, model
// buffers and history (search.h, SearchSlots). R is touched by the
// calling thread alone: its generator draws the moves there, in order,
// and is marked and put back there; it checks for an interrupt while the
// others fit, and the others' fits stop when it has seen one.
//
// Memory: the buffers come from R_alloc, once per call; the histories are
// the call's own vectors, and the call (pool, histories) is deleted on
// every way out, an R error included (withCleanup()). An interrupt is
// taken between evaluations and reported as a status, for R to signal
// once the call has returned.
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <R.h>
#include <R_ext/Random.h>
#include <Rinternals.h>

#include "engine/evaluate.h"
#include "engine/lbfgs.h"
#include "engine/call_glue.h"
#include "engine/search.h"
#include "engine/search_call.h"
#include "engine/threads.h"

namespace {

// Evaluations between two checks for an interrupt.
const int kCheckEvery = 64;

struct Call;

// The minimiser of one slot (search.h, SearchSlots): its variables, its
// L-BFGS memory and the history of its current fit. Slot 0 is the
// calling thread's, the only one that asks R for an interrupt; the fits
// of the others stop when it has seen one.
struct Context {
    Call* call;
    const engine::SearchModel* m;
    void* modelCtx;       // the model's context of this slot
    bool main;            // the calling thread's slot
    std::size_t np;       // free parameters (the centres)
    int npar;
    double norm;
    double tol;           // the fits' stopping rule (absolute decrease)
    int memory;           // pairs kept by L-BFGS
    double rootFloor;
    double exact;         // a normalized stress this low ends a fit
    bool roots;           // the current fit's parametrisation
    double* par;          // the fit's variables (roots or bounded sizes)
    double* lbfgsWork;
    std::vector<double> history;  // the current fit's
    const std::atomic<bool>* abandon = nullptr;  // the fit's move is void
    // the repulsion of a tunneling fit (npole = 0: none)
    const double* poles = nullptr;
    int npole = 0;
    double height = 0.0;
    double radius2 = 1.0;  // the radius squared
};

// What a call owns beside R's memory: the pool, the slots' histories and
// the tasks', the winner's history. Made before the batch, deleted on
// every way out (withCleanup()).
struct Call {
    explicit Call(int threads) : pool(threads) {}
    engine::Pool pool;
    engine::Pool* previous = nullptr;  // the pool in scope before the call
    int blocks = 1;                    // blocks of one evaluation
    int nslot = 1;                     // threads with a slot of their own
    std::atomic<bool> stop{false};     // the fits end: interrupted, or out
    std::atomic<bool> outOfMemory{false};  // of memory for a history
    std::vector<Context> slots;
    std::vector<std::vector<double>> taskHistory;
    std::vector<double> best;          // the winning fit's history
    std::vector<std::vector<int>> seeds;  // the generator's marks
    std::vector<std::atomic<bool>> abandon;  // a slot's fit is void
};

void releaseCall(void* data)
{
    Call* call = static_cast<Call*>(data);
    engine::Pool::makeCurrent(call->previous);
    delete call;
}

// Checks for an interrupt (the calling thread only).
bool askInterrupt(Call* call)
{
    if (!call->stop.load() && engine::interruptPending())
        call->stop.store(true);
    return call->stop.load();
}

// The normalized stress and its gradient at x (in the fit's variables).
double objective(void* ctx, const double* x, double* g)
{
    Context* c = static_cast<Context*>(ctx);
    if (c->main && (c->history.size() + 1) % kCheckEvery == 0)
        askInterrupt(c->call);
    if (c->call->stop.load() || (c->abandon && c->abandon->load()))
        // the fit stops: no step can decrease a NaN
        return std::numeric_limits<double>::quiet_NaN();
    const double stress = c->m->stress(c->modelCtx, x, c->roots, g);
    for (int e = 0; e < c->npar; e++)
        g[e] /= c->norm;
    try {
        c->history.push_back(stress / c->norm);
    } catch (const std::bad_alloc&) {
        c->call->outOfMemory.store(true);
        c->call->stop.store(true);
        return std::numeric_limits<double>::quiet_NaN();
    }
    // a tunneling fit (sizes as sizes): height exp(-|x - x_m|^2 / (2 r^2))
    // for every pole x_m, and its gradient -(x - x_m) / r^2 times it; a
    // pole whose bump is below exp(-37) (1e-16) of the height, under the
    // rounding of the objective, is left out
    double f = stress / c->norm;
    for (int k = 0; k < c->npole; k++) {
        const double* pole = c->poles + static_cast<std::size_t>(c->npar) * k;
        double d2 = 0.0;
        for (int e = 0; e < c->npar; e++)
            d2 += (x[e] - pole[e]) * (x[e] - pole[e]);
        if (d2 > 74.0 * c->radius2)
            continue;
        const double bump = c->height * std::exp(-d2 / (2.0 * c->radius2));
        f += bump;
        for (int e = 0; e < c->npar; e++)
            g[e] -= bump * (x[e] - pole[e]) / c->radius2;
    }
    return f;
}

engine::FitOutcome minimise(void* ctx, double* x, bool bounded, int itmax,
                            double tol)
{
    Context* c = static_cast<Context*>(ctx);
    const std::size_t np = c->np;
    const int npar = c->npar;
    // the variables: a size of exactly zero would stay zero under its root
    // (the gradient with respect to the root vanishes there), so it starts
    // at a negligible positive size
    std::memcpy(c->par, x, sizeof(double) * np);
    for (int e = static_cast<int>(np); e < npar; e++)
        c->par[e] = bounded ? std::fmax(x[e], 0.0)
                            : std::sqrt(std::fmax(x[e], c->rootFloor *
                                                            c->rootFloor));
    c->roots = !bounded;
    c->history.clear();
    engine::LbfgsResult r = engine::lbfgsMinimise(
        npar, static_cast<int>(np), bounded, c->par, objective, c, c->memory,
        itmax, tol != 0.0 ? tol : c->tol, c->exact, c->lbfgsWork);

    engine::FitOutcome out;
    out.evaluations = static_cast<int>(c->history.size());
    out.failed = r.status == engine::kNonFinite || c->call->stop.load();
    out.converged = r.status == engine::kConverged && !out.failed;
    std::memcpy(x, c->par, sizeof(double) * np);
    for (int e = static_cast<int>(np); e < npar; e++)
        x[e] = bounded ? c->par[e] : c->par[e] * c->par[e];
    // the stress at the result, the sizes as sizes
    out.stress = c->m->stress(c->modelCtx, x, false, nullptr);
    return out;
}

engine::FitOutcome minimiseRepelled(void* ctx, double* x, int itmax,
                                    double tol, const double* poles,
                                    int npole, double height, double radius)
{
    Context* c = static_cast<Context*>(ctx);
    c->poles = poles;
    c->npole = npole;
    c->height = height;
    c->radius2 = radius * radius;
    const engine::FitOutcome out = minimise(ctx, x, true, itmax, tol);
    c->npole = 0;
    return out;
}

double unif(void*) { return unif_rand(); }
double normal(void*) { return norm_rand(); }
int index(void*, int k) { return static_cast<int>(R_unif_index(k)); }

bool interrupted(void* ctx)
{
    return askInterrupt(static_cast<Context*>(ctx)->call);
}

void keepHistory(void* ctx)
{
    Context* c = static_cast<Context*>(ctx);
    try {
        c->call->best = c->history;
    } catch (const std::bad_alloc&) {
        c->call->outOfMemory.store(true);
        c->call->stop.store(true);
    }
}

void continueHistory(void* ctx)
{
    Context* c = static_cast<Context*>(ctx);
    try {
        if (c->history.size() > 1)
            c->call->best.insert(c->call->best.end(), c->history.begin() + 1,
                                 c->history.end());
    } catch (const std::bad_alloc&) {
        c->call->outOfMemory.store(true);
        c->call->stop.store(true);
    }
}

// The slots' hooks (SearchSlots): the tasks on the pool, the calling
// thread checking for an interrupt while it waits. With several blocks an
// evaluation keeps the threads busy by itself: fewer tasks than blocks
// and than threads run one after another, each evaluation's blocks on the
// pool.
void pollInterrupt(void* data) { askInterrupt(static_cast<Call*>(data)); }

void runTasks(void* ctx, int count, void (*task)(void*, int, int), void* arg)
{
    Call* call = static_cast<Call*>(ctx);
    if (count < call->blocks && count < call->nslot) {
        for (int i = 0; i < count; i++)
            task(arg, i, 0);
        return;
    }
    call->pool.run(count, call->nslot, task, arg, pollInterrupt, call);
}

// The generator's marks: its state as .Random.seed holds it (R's own
// generators keep all of it there; the batch runs under Mersenne-Twister,
// withSeed() in R/streams.R).
SEXP seedSymbol() { return Rf_install(".Random.seed"); }

// Whether .Random.seed holds the generator's whole state: not so for a
// user-supplied uniform or normal generator, nor for Box-Muller, which
// keeps a second normal of its own.
bool wholeStateInSeed()
{
    PutRNGstate();
    SEXP seed = Rf_findVarInFrame(R_GlobalEnv, seedSymbol());
    if (TYPEOF(seed) != INTSXP || XLENGTH(seed) < 1)
        return false;
    const int code = INTEGER(seed)[0];
    const int uniform = code % 100, normal = code % 10000 / 100;
    return uniform != USER_UNIF && normal != BOX_MULLER &&
           normal != USER_NORM;
}

// The marks are made and put back by the calling thread while the others
// fit (the stream of moves, search.h): R's errors there (out of memory)
// are caught, and stop the fits, not jumped over the pool's threads.
struct Mark {
    Call* call;
    int mark;
};

void saveMark(void* data)
{
    const Mark& a = *static_cast<Mark*>(data);
    PutRNGstate();
    SEXP seed = Rf_findVarInFrame(R_GlobalEnv, seedSymbol());
    try {
        a.call->seeds[a.mark].assign(INTEGER(seed),
                                     INTEGER(seed) + XLENGTH(seed));
    } catch (const std::bad_alloc&) {
        a.call->outOfMemory.store(true);
        a.call->stop.store(true);
    }
}

void restoreMark(void* data)
{
    const Mark& a = *static_cast<Mark*>(data);
    const std::vector<int>& keep = a.call->seeds[a.mark];
    SEXP seed = PROTECT(Rf_allocVector(INTSXP, keep.size()));
    std::memcpy(INTEGER(seed), keep.data(), sizeof(int) * keep.size());
    Rf_defineVar(seedSymbol(), seed, R_GlobalEnv);
    UNPROTECT(1);
    GetRNGstate();
}

void markCall(void (*f)(void*), void* ctx, int mark)
{
    Call* call = static_cast<Call*>(ctx);
    Mark a{call, mark};
    if (!R_ToplevelExec(f, &a)) {
        call->outOfMemory.store(true);
        call->stop.store(true);
    }
}

void saveRandom(void* ctx, int mark) { markCall(saveMark, ctx, mark); }

void restoreRandom(void* ctx, int mark) { markCall(restoreMark, ctx, mark); }

void holdHistory(void* ctx, int slot, int task)
{
    Call* call = static_cast<Call*>(ctx);
    call->slots[slot].history.swap(call->taskHistory[task]);
}

void keepTask(void* ctx, int task)
{
    Call* call = static_cast<Call*>(ctx);
    call->best.swap(call->taskHistory[task]);
}

template <class T>
T* buffer(std::size_t k)
{
    return reinterpret_cast<T*>(R_alloc(k > 0 ? k : 1, sizeof(T)));
}

SEXP realCopy(const double* x, R_xlen_t k)
{
    SEXP v = Rf_allocVector(REALSXP, k);
    if (k > 0)
        std::memcpy(REAL(v), x, sizeof(double) * k);
    return v;
}

SEXP intCopy(const int* x, R_xlen_t k)
{
    SEXP v = Rf_allocVector(INTSXP, k);
    if (k > 0)
        std::memcpy(INTEGER(v), x, sizeof(int) * k);
    return v;
}

}  // namespace

namespace engine {

namespace {

double intervalStress(void* ctx, const double* x, bool roots, double* grad)
{
    IntervalModel* m = static_cast<IntervalModel*>(ctx);
    PairData at = m->d;
    at.X = x;
    at.size = x + static_cast<std::size_t>(m->d.n) * m->d.p;
    double stress;
    evaluate(at, roots, m->threads, &stress, grad, m->scratch, m->first);
    return stress;
}

void intervalMove(void* ctx, double* x, int kind, double amount,
                  const SearchHooks& h)
{
    IntervalModel* m = static_cast<IntervalModel*>(ctx);
    moveConfiguration(x, m->d.n, m->d.p, m->d.model, kind, amount, h,
                      m->mean);
}

}  // namespace

SearchModel intervalModel(IntervalModel* m, const PairData& d, int threads)
{
    m->d = d;
    m->threads = threads;
    m->scratch = doubles(scratchLength(d.n, d.p, d.model, true, true));
    m->first = reinterpret_cast<int*>(
        R_alloc(blockCount(d.n) + 1, sizeof(int)));
    m->mean = doubles(d.p);
    return SearchModel{m, static_cast<int>(gradientLength(d.n, d.p, d.model)),
                       d.n * d.p, intervalStress, intervalMove};
}

void* cloneIntervalModel(void* ctx)
{
    IntervalModel* m = static_cast<IntervalModel*>(ctx);
    IntervalModel* c = new (R_alloc(1, sizeof(IntervalModel))) IntervalModel;
    intervalModel(c, m->d, m->threads);
    return c;
}

}  // namespace engine

namespace {

// What searchBody() reads.
struct Search {
    const engine::SearchModel* model;
    engine::ModelClone clone;
    SEXP starts, shake;
    engine::BatchControl bc;
    int threads;
    int n;
    Call* call;
};

SEXP searchBody(void* data)
{
    const Search& a = *static_cast<Search*>(data);
    const engine::SearchModel& model = *a.model;
    Call* call = a.call;
    call->previous = engine::Pool::makeCurrent(&call->pool);
    call->blocks = engine::blockCount(a.n);
    const int npar = model.npar;
    const int nstart = Rf_ncols(a.starts);
    const engine::BatchControl& bc = a.bc;

    engine::SearchControl ctl = bc.search;
    ctl.nshake = static_cast<int>(XLENGTH(a.shake));
    ctl.shake = REAL(a.shake);

    // the slots: as many as the threads, at most as many as the tasks of
    // a run (the starts of a stage, the moves of a round's most)
    const int stage = ctl.stage < nstart ? ctl.stage : nstart;
    int nslot = a.threads < engine::kMaxThreads ? a.threads
                                                : engine::kMaxThreads;
    const int most = stage > 2 * engine::kMoveKinds ? stage
                                                    : 2 * engine::kMoveKinds;
    if (nslot > most)
        nslot = most;
    if (nslot < 1 || !a.clone)
        nslot = 1;
    call->nslot = nslot;
    // the stream's moves drawn ahead: three for each thread, at most a
    // round's most, so that a thread finds a move to fit while the first
    // in order is fitted (in runs of moves, taken once the whole run was
    // fitted, two a thread left the threads idle longer, a whole round on
    // two threads voided more fits: bench/notes.md, note 13)
    int nmove = 3 * nslot;
    if (nmove > 2 * engine::kMoveKinds)
        nmove = 2 * engine::kMoveKinds;
    int ntask = stage > nmove ? stage : nmove;
    if (ntask < ctl.tunnelChains)
        ntask = ctl.tunnelChains;  // the tunneling's chains, a task each
    bool made = true;
    try {
        call->slots.resize(nslot);
        call->taskHistory.resize(nslot > 1 ? ntask : 0);
        call->seeds.resize(static_cast<std::size_t>(nmove));
        call->abandon = std::vector<std::atomic<bool>>(nslot);
    } catch (const std::bad_alloc&) {
        made = false;
    }
    if (!made)
        Rf_error("engine: out of memory");
    void** modelCtx = buffer<void*>(nslot);
    void** minimiseCtx = buffer<void*>(nslot);
    for (int s = 0; s < nslot; s++) {
        Context& x = call->slots[s];
        x.call = call;
        x.m = &model;
        x.modelCtx = modelCtx[s] = s == 0 ? model.ctx : a.clone(model.ctx);
        x.main = s == 0;
        x.np = static_cast<std::size_t>(model.nfree);
        x.npar = npar;
        x.norm = bc.norm;
        x.tol = bc.tol;
        x.memory = bc.memory;
        x.rootFloor = bc.rootFloor;
        x.exact = bc.search.exact;
        x.roots = true;
        x.par = buffer<double>(npar);
        x.lbfgsWork = buffer<double>(engine::lbfgsWorkLength(npar, x.memory));
        call->abandon[s].store(false);
        x.abandon = &call->abandon[s];
        minimiseCtx[s] = &x;
    }

    engine::SearchHooks hooks{&call->slots[0], minimise, unif, normal, index,
                              interrupted, keepHistory, minimiseRepelled,
                              continueHistory};
    const std::size_t k = static_cast<std::size_t>(nstart);
    engine::SearchWork w;
    w.startPar = buffer<double>(npar * k);
    w.startStress = buffer<double>(k);
    w.startEvals = buffer<int>(k);
    w.startStatus = buffer<int>(k);
    w.startConverged = buffer<int>(k);
    w.bestPar = buffer<double>(npar);
    w.originPar = buffer<double>(npar);
    w.movePar = buffer<double>(npar);
    w.start0 = buffer<double>(npar);
    w.originEnd = buffer<double>(k);
    w.order = buffer<int>(k);
    w.adopted = buffer<int>(2 * engine::kMoveKinds);
    const std::size_t chains = static_cast<std::size_t>(ctl.tunnelChains);
    w.poles = buffer<double>(
        npar * (static_cast<std::size_t>(ctl.tunnel) + 1) * chains);
    w.tunnelEnd = buffer<double>(npar * chains);
    w.tunnelFit = buffer<double>(npar * chains);
    w.tunnelBest = buffer<double>(npar * chains);
    w.tunnelShake = buffer<double>(static_cast<std::size_t>(model.nfree) *
                                   ctl.tunnel * chains);

    engine::SearchSlots slots;
    slots.count = nslot;
    slots.tasks = nmove;
    slots.modelCtx = modelCtx;
    slots.minimiseCtx = minimiseCtx;
    slots.start0 = buffer<double>(npar * static_cast<std::size_t>(nslot));
    slots.movePar = buffer<double>(npar * static_cast<std::size_t>(nmove));
    slots.outcome = buffer<engine::FitOutcome>(ntask);
    slots.status = buffer<int>(ntask);
    slots.stress = buffer<double>(ntask);
    slots.run = runTasks;
    slots.ctx = call;
    slots.holdHistory = holdHistory;
    slots.keepTask = keepTask;
    slots.saveRandom = saveRandom;
    slots.restoreRandom = restoreRandom;
    slots.abandon = call->abandon.data();

    GetRNGstate();
    if (nslot > 1 && !wholeStateInSeed()) {
        slots.saveRandom = nullptr;  // the moves one at a time
        slots.restoreRandom = nullptr;
    }
    engine::SearchResult r = engine::runSearch(
        model, bc.norm, REAL(a.starts), nstart, ctl, hooks, w, &slots);
    PutRNGstate();
    if (call->outOfMemory.load())
        Rf_error("engine: out of memory for the histories of the fits or "
                 "the generator's marks");

    const char* nm[] = {"status", "startPar", "startStress", "startEvals",
                        "startStatus", "startConverged", "best", "searchWon",
                        "bestPar", "bestStress", "bestEvaluations",
                        "bestConverged", "history", "moves", "rounds",
                        "evaluations", "origins", "nfitted", "adopted",
                        "tunnels", "tunnelWins"};
    // (and "evaluations" counts every pass, the final fit's included)
    const int len = sizeof(nm) / sizeof(nm[0]);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, len));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, len));
    for (int e = 0; e < len; e++)
        SET_STRING_ELT(names, e, Rf_mkChar(nm[e]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    SEXP par = Rf_allocMatrix(REALSXP, npar, nstart);
    SET_VECTOR_ELT(out, 1, par);
    std::memcpy(REAL(par), w.startPar, sizeof(double) * npar * k);
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(r.status));
    SET_VECTOR_ELT(out, 2, realCopy(w.startStress, nstart));
    SET_VECTOR_ELT(out, 3, intCopy(w.startEvals, nstart));
    SET_VECTOR_ELT(out, 4, intCopy(w.startStatus, nstart));
    SET_VECTOR_ELT(out, 5, intCopy(w.startConverged, nstart));
    SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(r.best + 1));
    SET_VECTOR_ELT(out, 7, Rf_ScalarLogical(r.searchWon));
    SET_VECTOR_ELT(out, 8, realCopy(w.bestPar, npar));
    SET_VECTOR_ELT(out, 9, Rf_ScalarReal(r.bestStress));
    SET_VECTOR_ELT(out, 10, Rf_ScalarInteger(r.bestEvaluations));
    SET_VECTOR_ELT(out, 11, Rf_ScalarLogical(r.bestConverged));
    SET_VECTOR_ELT(out, 12, realCopy(call->best.data(),
                                     static_cast<R_xlen_t>(call->best.size())));
    SET_VECTOR_ELT(out, 13, Rf_ScalarInteger(r.moves));
    SET_VECTOR_ELT(out, 14, Rf_ScalarInteger(r.rounds));
    SET_VECTOR_ELT(out, 15, Rf_ScalarReal(r.evaluations));
    SET_VECTOR_ELT(out, 16, Rf_ScalarInteger(r.origins));
    SET_VECTOR_ELT(out, 17, Rf_ScalarInteger(r.nfitted));
    SET_VECTOR_ELT(out, 18, intCopy(w.adopted, 2 * engine::kMoveKinds));
    SET_VECTOR_ELT(out, 19, Rf_ScalarInteger(r.tunnels));
    SET_VECTOR_ELT(out, 20, Rf_ScalarInteger(r.tunnelWins));
    UNPROTECT(2);  // out and names
    return out;
}

}  // namespace

SEXP searchCall(const engine::SearchModel& model, engine::ModelClone clone,
                int n, int threads, SEXP starts, SEXP control, SEXP shake)
{
    const int npar = model.npar;
    if (TYPEOF(starts) != REALSXP || !Rf_isMatrix(starts) ||
        Rf_nrows(starts) != npar || Rf_ncols(starts) < 1)
        Rf_error("engine: 'starts' must have one column of %d values a start",
                 npar);
    const engine::BatchControl bc = engine::batchControl(control);
    if (TYPEOF(shake) != REALSXP || XLENGTH(shake) < 1)
        Rf_error("engine: 'shake' must be a double vector");
    Search a{&model, clone, starts, shake, bc, threads, n, nullptr};
    return engine::withCleanup(
        searchBody, &a,
        [](void* data) {
            Search* s = static_cast<Search*>(data);
            s->call = new (std::nothrow) Call(s->threads);
            return s->call != nullptr;
        },
        [](void* data) {
            Search* s = static_cast<Search*>(data);
            if (s->call)
                releaseCall(s->call);
            s->call = nullptr;
        });
}

// starts: npar x k, one start a column (centres, then sizes as sizes);
// control: the named list of searchBatch() (fit_search.R), read by
// batchControl() (call_glue.h); shake: the spreads of the moves.
extern "C" SEXP tavrex_search(SEXP dims, SEXP starts, SEXP lower, SEXP upper,
                              SEXP weight, SEXP scale, SEXP threads,
                              SEXP control, SEXP shake)
{
    // the problem without a configuration: the starts are checked by
    // searchCall()
    engine::IntervalModel m;
    const int nthreads = engine::intScalar(threads, "threads");
    const engine::SearchModel model = engine::intervalModel(
        &m, engine::pairData(dims, R_NilValue, lower, upper, weight, scale,
                             engine::kNeedDiss),
        nthreads);
    return searchCall(model, engine::cloneIntervalModel, m.d.n, nthreads,
                      starts, control, shake);
}
