// The .Call entry of the default strategy's batch (search.h): the starts
// fitted by limited-memory BFGS (lbfgs.h) and the funnels of their minima
// searched, with no return to R between evaluations, fits or moves. The
// moves draw from R's own generator (unif_rand and friends), so the
// caller's seed decides them.
//
// Memory: everything comes from R_alloc or is an R vector (the
// histories), obtained once per call; an interrupt is taken between
// evaluations and reported as a status, for R to signal once the call has
// returned.
#include <cmath>
#include <cstring>

#include <R.h>
#include <Rinternals.h>

#include "engine/evaluate.h"
#include "engine/lbfgs.h"
#include "engine/lbfgs_call.h"
#include "engine/search.h"
#include "engine/search_call.h"

namespace {

// Evaluations between two checks for an interrupt.
const int kCheckEvery = 64;

struct Context {
    const engine::SearchModel* m;
    std::size_t np;       // free parameters (the centres)
    int npar;
    double norm;
    double tol;           // the fits' stopping rule (absolute decrease)
    int memory;           // pairs kept by L-BFGS
    double rootFloor;
    double exact;         // a normalized stress this low ends a fit
    bool roots;           // the current fit's parametrisation
    bool interrupted;
    double* par;          // the fit's variables (roots or bounded sizes)
    double* lbfgsWork;
    SEXP history;         // the current fit's history
    PROTECT_INDEX historyIndex;
    int count;
    SEXP best;            // the winning fit's history
    PROTECT_INDEX bestIndex;
    int bestCount;
};

// The normalized stress and its gradient at x (in the fit's variables).
double objective(void* ctx, const double* x, double* g)
{
    Context* c = static_cast<Context*>(ctx);
    if (!c->interrupted && (c->count + 1) % kCheckEvery == 0)
        c->interrupted = engine::interruptPending();
    if (c->interrupted)
        return R_NaN;  // the fit stops: no step can decrease a NaN
    const double stress = c->m->stress(c->m->ctx, x, c->roots, g);
    for (int e = 0; e < c->npar; e++)
        g[e] /= c->norm;
    engine::appendHistory(&c->history, c->historyIndex, &c->count,
                          stress / c->norm);
    return stress / c->norm;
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
    c->count = 0;
    engine::LbfgsResult r = engine::lbfgsMinimise(
        npar, static_cast<int>(np), bounded, c->par, objective, c, c->memory,
        itmax, tol != 0.0 ? tol : c->tol, c->exact, c->lbfgsWork);

    engine::FitOutcome out;
    out.evaluations = c->count;
    out.failed = r.status == engine::kNonFinite || c->interrupted;
    out.converged = r.status == engine::kConverged && !out.failed;
    std::memcpy(x, c->par, sizeof(double) * np);
    for (int e = static_cast<int>(np); e < npar; e++)
        x[e] = bounded ? c->par[e] : c->par[e] * c->par[e];
    // the stress at the result, the sizes as sizes
    out.stress = c->m->stress(c->m->ctx, x, false, nullptr);
    return out;
}

double unif(void*) { return unif_rand(); }
double normal(void*) { return norm_rand(); }
int index(void*, int k) { return static_cast<int>(R_unif_index(k)); }

bool interrupted(void* ctx)
{
    Context* c = static_cast<Context*>(ctx);
    if (!c->interrupted)
        c->interrupted = engine::interruptPending();
    return c->interrupted;
}

void keepHistory(void* ctx)
{
    Context* c = static_cast<Context*>(ctx);
    if (c->count > XLENGTH(c->best))
        REPROTECT(c->best = Rf_allocVector(REALSXP, 2 * c->count),
                  c->bestIndex);
    std::memcpy(REAL(c->best), REAL(c->history), sizeof(double) * c->count);
    c->bestCount = c->count;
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

}  // namespace engine

SEXP searchCall(const engine::SearchModel& model, SEXP starts, SEXP control,
                SEXP shake)
{
    const int npar = model.npar;
    if (TYPEOF(starts) != REALSXP || !Rf_isMatrix(starts) ||
        Rf_nrows(starts) != npar || Rf_ncols(starts) < 1)
        Rf_error("engine: 'starts' must have one column of %d values a start",
                 npar);
    const int nstart = Rf_ncols(starts);
    const double* c = engine::realVector(control, 16, "control");
    if (TYPEOF(shake) != REALSXP || XLENGTH(shake) < 1)
        Rf_error("engine: 'shake' must be a double vector");

    Context ctx;
    ctx.m = &model;
    ctx.np = static_cast<std::size_t>(model.nfree);
    ctx.npar = npar;
    ctx.norm = c[0];
    ctx.tol = c[2];
    ctx.memory = engine::controlInt(c, 3, 1, engine::kMaxMemory, "memory");
    ctx.rootFloor = c[4];
    ctx.exact = c[10];
    ctx.roots = true;
    ctx.interrupted = false;
    ctx.par = buffer<double>(npar);
    ctx.lbfgsWork = buffer<double>(engine::lbfgsWorkLength(npar, ctx.memory));
    PROTECT_WITH_INDEX(ctx.history = Rf_allocVector(REALSXP, 64),
                       &ctx.historyIndex);
    ctx.count = 0;
    PROTECT_WITH_INDEX(ctx.best = Rf_allocVector(REALSXP, 64), &ctx.bestIndex);
    ctx.bestCount = 0;

    engine::SearchControl ctl;
    ctl.itmax = static_cast<int>(c[1]);
    ctl.moveTol = c[14];
    ctl.adopt = c[15];
    ctl.budget = c[5];
    ctl.stage = static_cast<int>(c[6]);
    if (ctl.stage < 1)
        Rf_error("engine: a stage must have at least one start");
    ctl.patience = static_cast<int>(c[7]);
    ctl.gain = c[8];
    ctl.tol = c[9];
    ctl.exact = c[10];
    ctl.confirm = static_cast<int>(c[11]);
    ctl.kinds = static_cast<int>(c[12]);
    ctl.bothSizes = static_cast<int>(c[13]);
    ctl.nshake = static_cast<int>(XLENGTH(shake));
    ctl.shake = REAL(shake);

    engine::SearchHooks hooks{&ctx, minimise, unif, normal, index,
                              interrupted, keepHistory};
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

    GetRNGstate();
    engine::SearchResult r =
        engine::runSearch(model, c[0], REAL(starts), nstart, ctl, hooks, w);
    PutRNGstate();

    const char* nm[] = {"status", "startPar", "startStress", "startEvals",
                        "startStatus", "startConverged", "best", "searchWon",
                        "bestPar", "bestStress", "bestEvaluations",
                        "bestConverged", "history", "moves", "rounds",
                        "evaluations", "origins", "nfitted", "adopted"};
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
    SET_VECTOR_ELT(out, 12, realCopy(REAL(ctx.best), ctx.bestCount));
    SET_VECTOR_ELT(out, 13, Rf_ScalarInteger(r.moves));
    SET_VECTOR_ELT(out, 14, Rf_ScalarInteger(r.rounds));
    SET_VECTOR_ELT(out, 15, Rf_ScalarReal(r.evaluations));
    SET_VECTOR_ELT(out, 16, Rf_ScalarInteger(r.origins));
    SET_VECTOR_ELT(out, 17, Rf_ScalarInteger(r.nfitted));
    SET_VECTOR_ELT(out, 18, intCopy(w.adopted, 2 * engine::kMoveKinds));
    UNPROTECT(4);  // out, names and the two histories
    return out;
}

// starts: npar x k, one start a column (centres, then sizes as sizes);
// control = c(norm, itmax, tol, memory, rootFloor, budget, stage,
// patience, gain, sameTol, exact, confirm, kinds, bothSizes, moveTol,
// adopt) (see search.h and fit_search.R); shake: the
// spreads of the moves.
extern "C" SEXP tavrex_search(SEXP dims, SEXP starts, SEXP lower, SEXP upper,
                              SEXP weight, SEXP scale, SEXP threads,
                              SEXP control, SEXP shake)
{
    // the problem without a configuration: the starts are checked by
    // searchCall()
    engine::IntervalModel m;
    const engine::SearchModel model = engine::intervalModel(
        &m, engine::pairData(dims, R_NilValue, lower, upper, weight, scale,
                             engine::kNeedDiss),
        engine::intScalar(threads, "threads"));
    return searchCall(model, starts, control, shake);
}
