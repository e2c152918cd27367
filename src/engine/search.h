// The default strategy's batch: a list of starts fitted one after another,
// each followed by a search of its minimum's funnel, in one native call.
//
// The batch is written without R and without a model: the model (its
// stress and its moves), the minimiser, the random numbers and the check
// for an interrupt come in as hooks, and every buffer is handed in by the
// caller, so the batch itself allocates nothing and every way out of it
// leaves nothing behind.
//
// The starts come in stages of `stage` starts. A stage fits its starts,
// then searches the funnels of their minima, the lowest first: rounds of
// moves from the origin's best, each fitted, a lower one adopted at once,
// until `patience` rounds bring no relative gain of `gain`; then the next
// lowest minimum, until the stage's budget is spent, the fit is exact or
// the best has been reached from `confirm` origins. Unless it has, the
// stage then tunnels out of the best: `tunnelChains` chains of `tunnel`
// tries, each chain from the best and on its own; each try, from the
// chain's best with its free parameters shaken, minimises the stress plus
// a repulsion from every minimum the chain met so far, and its end is
// fitted on the stress itself; a lower one becomes the chain's best, and
// the lowest of the chains' bests the batch's. Nothing a stage does
// depends on the stages after it, so a batch of whole stages is the
// beginning of any batch of more starts: more stages never end higher.
#ifndef TAVREX_ENGINE_SEARCH_H
#define TAVREX_ENGINE_SEARCH_H

#include <atomic>
#include <cstddef>

#include "engine/pass.h"

namespace engine {

// How one minimisation ended.
struct FitOutcome {
    double stress;     // raw stress at the result (not normalized)
    int evaluations;   // passes over the pairs
    bool converged;    // the minimiser's stopping rule was met
    bool failed;       // it stopped on a non-finite stress
};

struct SearchHooks {
    void* ctx;
    // Minimises from x (centres, then sizes as sizes), overwriting x with
    // the result; `bounded` chooses the sizes themselves bounded at zero
    // rather than their square roots. Records the normalized stress of
    // every evaluation as the current history.
    // tol != 0 replaces the stopping rule's decrease for this fit (see
    // lbfgsMinimise(): negative for a relative decrease).
    FitOutcome (*minimise)(void* ctx, double* x, bool bounded, int itmax,
                           double tol);
    double (*unif)(void* ctx);    // uniform on (0, 1)
    double (*normal)(void* ctx);  // standard normal
    // A uniform index in 0 .. k - 1.
    int (*index)(void* ctx, int k);
    // True when the user asked to stop.
    bool (*interrupted)(void* ctx);
    // The current history becomes the history of the winning fit.
    void (*keepHistory)(void* ctx);
    // Minimises from x, the sizes bounded at zero, the normalized stress
    // plus the repulsion sum over the npole poles x_m (npar values each)
    // of height exp(-|x - x_m|^2 / (2 radius^2)); as minimise() otherwise
    // (the outcome's stress is the stress itself at the result). Null: no
    // tunneling.
    FitOutcome (*minimiseRepelled)(void* ctx, double* x, int itmax,
                                   double tol, const double* poles, int npole,
                                   double height, double radius) = nullptr;
    // The current history, but its first evaluation (where the winning fit
    // ended), continues the winning fit's: the winner fitted on at full
    // tolerance has one path from its start. Null: it replaces it, as
    // keepHistory().
    void (*continueHistory)(void* ctx) = nullptr;
};

// A model the batch fits: npar parameters, the first nfree of them free
// (the centres), the rest nonnegative (the sizes, or any other parameter
// bounded at zero).
struct SearchModel {
    void* ctx;
    int npar;
    int nfree;
    // Raw stress at x, whose parameters from nfree on are the sizes
    // themselves or, when roots is set, their square roots; with grad not
    // null, the gradient with respect to x as given into grad.
    double (*stress)(void* ctx, const double* x, bool roots, double* grad);
    // A move of x (sizes as sizes) of kind `kind` (MoveKind) and spread
    // `amount`, drawn with the hooks' random numbers.
    void (*move)(void* ctx, double* x, int kind, double amount,
                 const SearchHooks& h);
};

// The search's settings (see the R side, fit_search.R, for the measured
// choices).
struct SearchControl {
    int itmax;         // iterations of a start's fit and of a move's fit
    double moveTol;    // the fits of starts and moves stop at this decrease,
                       // the winner's last fit at the hooks' own (0: the
                       // hooks' own for every fit)
    int stage;         // starts in a stage
    double budget;     // evaluations allowed a stage's search for each of
                       // its starts
    int patience;      // rounds without a gain of `gain` before leaving
    double gain;
    double tol;        // two fits within tol (relative) reached one minimum
    double adopt;      // a move lower by this (relative) is adopted
    double exact;      // a normalized stress below this is an exact fit
    int confirm;       // stop once the best was reached from this many origins
    int kinds;         // bit mask of the moves (see MoveKind)
    int bothSizes;     // fit each move both ways (roots and bounded)
    int nshake;        // number of spreads the rounds cycle through
    const double* shake;
    int tunnel = 0;    // tunneling tries of each chain after each stage's
                       // search
    int tunnelChains = 1;  // chains of tries, each a task (at most
                           // kMaxTunnelChains)
    double tunnelHeight = 1.0;  // the repulsion's height, times the best's
                                // normalized stress
    int dims = 1;      // dimensions of the configuration (the free
                       // parameters are dims columns of objects)
};

// The most chains of tunneling tries a batch runs.
constexpr int kMaxTunnelChains = 4;

enum MoveKind {
    kShake = 0, kGrow, kSwap, kTurn, kExchange, kQuarter, kMoveKinds
};

// What the batch reports. `startStress` etc. have one entry per start; the
// fitted starts' parameters are written column by column into startPar
// (npar x nstart).
struct SearchResult {
    int status;        // 0 done, 1 interrupted, 2 every start failed
    int nfitted;       // the starts up to this one were fitted (the rest
                       // are not, after an exact fit)
    int best;          // index of the best start (0-based), or -1
    bool searchWon;    // the search found a configuration below every start
    double bestStress; // raw
    int bestEvaluations;
    bool bestConverged;
    int moves;         // moves fitted
    int rounds;
    double evaluations;
    int origins;       // origins whose searches or starts reached the best
    int tunnels = 0;   // tunneling tries fitted, over every chain
    int tunnelWins = 0;  // tries that lowered their chain's best
};

// Buffers of the batch, all of the caller's.
struct SearchWork {
    double* startPar;     // npar x nstart: each start's fit
    double* startStress;  // raw; NaN for a start lost or not fitted
    int* startEvals;
    int* startStatus;     // 0 fitted, 1 kept above, 2 kept non-finite,
                          // 3 failed, 4 not fitted (after an exact fit)
    int* startConverged;
    double* bestPar;      // npar: the winning configuration
    double* originPar;    // npar: an origin's best
    double* movePar;      // npar: a move
    double* start0;       // npar: a copy of a start
    double* originEnd;    // nstart: the lowest stress of each origin (raw)
    int* order;           // nstart
    int* adopted;         // kMoveKinds x 2: the moves of each kind and way
                          // adopted (lower than their origin's best)
    // the tunneling's, each chain's in turn (chains = tunnelChains):
    double* poles = nullptr;        // npar x (tunnel + 1) x chains: the
                                    // minima a chain repels from
    double* tunnelEnd = nullptr;    // npar x chains: a try's end
    double* tunnelFit = nullptr;    // npar x chains: its fit
    double* tunnelBest = nullptr;   // npar x chains: a chain's best
    double* tunnelShake = nullptr;  // nfree x tunnel x chains: the shakes
};

// Fits on several threads. A task is one fit: a start of a stage, a move
// of an origin's search or a chain of the tunneling. Slot s is the s-th
// thread's: contexts of the model and of the minimiser and a copy of a
// start, its own; slot 0 is the calling thread's, whose contexts are m.ctx
// and hooks.ctx. A fit is the same whichever slot makes it, and the batch
// takes the tasks' results in the order one thread would have made them:
// its results are those of one thread, bit for bit.
//
// The starts of a stage are the tasks of one run, and so are the chains of
// the tunneling (task c is chain c; its best's history is held as task
// c's). The moves of an origin's search are a stream: the calling thread
// draws them in order, up to `tasks` ahead of the first whose fit it has
// not taken, the generator's state marked before each drawn while an
// earlier one is not taken; every thread fits them, the first in order
// first, and the calling thread takes the fits in order as they end. A
// move adopted makes those drawn after it void (they moved from a best
// since left), and the generator goes back to its mark before the first of
// them, so that they are drawn again from the new best with the numbers
// one thread would have drawn. Without saveRandom and restoreRandom the
// moves are drawn one at a time, each once the one before is taken.
struct SearchSlots {
    int count;                 // slots
    int tasks;                 // moves drawn ahead, at most (>= 1)
    void* const* modelCtx;     // count contexts for m.stress
    void* const* minimiseCtx;  // count contexts for hooks.minimise
    double* start0;            // count x npar
    double* movePar;           // tasks x npar: the moves of a run
    // max(stage, tasks) of each:
    FitOutcome* outcome;
    int* status;               // fit's status, -1 when not fitted
    double* stress;
    // Runs task(arg, i, slot) once for each i in 0 .. count - 1 on the
    // slots and returns once all are done. The tasks of slot 0 run on the
    // calling thread, those of the other slots on threads of their own,
    // at once (the stream's tasks wait for each other). An interrupt
    // asked for meanwhile makes the minimisers stop early, and
    // hooks.interrupted() true afterwards.
    void (*run)(void* ctx, int count, void (*task)(void* arg, int i, int slot),
                void* arg);
    void* ctx;
    // The history of the fit slot `slot` has just made is task i's (i
    // below max(stage, tasks, chains)).
    void (*holdHistory)(void* ctx, int slot, int task);
    // Task i's history becomes the history of the winning fit.
    void (*keepTask)(void* ctx, int task);
    // The state of the hooks' generator kept as mark k (0 <= k < tasks),
    // and put back to mark k.
    void (*saveRandom)(void* ctx, int mark);
    void (*restoreRandom)(void* ctx, int mark);
    // count flags: while abandon[s] is set, the fit on slot s stops at its
    // next evaluation (its move became void); null: fits run to their end.
    std::atomic<bool>* abandon = nullptr;
};

// Runs the batch for model m from the nstart starts in `starts` (npar x
// nstart, sizes as sizes, the standard scale), norm the normalization of
// the stress. Returns the result; on an interrupt, what was done so far
// with status 1. With slots (count > 1), the fits run on its threads and
// the result is the same, bit for bit.
SearchResult runSearch(const SearchModel& m, double norm,
                       const double* starts, int nstart,
                       const SearchControl& ctl, const SearchHooks& hooks,
                       SearchWork& w, const SearchSlots* slots = nullptr);

// One move of the configuration x (npar values) of kind `kind` with spread
// `amount`, drawn with the hooks' random numbers; mean is p doubles of
// scratch.
void moveConfiguration(double* x, int n, int p, Model model, int kind,
                       double amount, const SearchHooks& hooks, double* mean);

}  // namespace engine

#endif
