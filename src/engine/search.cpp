// The batch of starts and the search of each origin's funnel (search.h).
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/search.h"

namespace engine {

namespace {

// The tunneling's tries: the free parameters of the best shaken by this
// share of their spread, and the repulsion's radius, in turn, these shares
// of the spread times the root of the number of objects (a radius of
// 0.1 repels from the configurations whose every coordinate lies within
// about 0.1 of the spread of the pole's).
const double kTunnelShake = 0.05;
const double kTunnelRadius[] = {0.05, 0.1, 0.2, 0.4};
const int kTunnelRadii = 4;

struct Batch {
    const SearchModel& m;
    double norm;
    const SearchControl& ctl;
    const SearchHooks& h;
    SearchWork& w;
    const SearchSlots* p;  // null: every fit on the calling thread
    std::size_t npar;
    double limit;  // evaluations at which the current stage's search stops
    SearchResult r;
    bool polished = false;  // the best has had its fit at full tolerance
    const double* starts = nullptr;
    int stageFirst = 0;                 // the first start of the run
    std::atomic<int> exactTask{0};      // the first task that fitted exactly
    int moveKind[2 * kMoveKinds] = {};  // the moves of a round, in order
    int moveWay[2 * kMoveKinds] = {};
    int moveFirst = 0;                  // the round's index of a run's first
    double runOrigin = 0.0;             // the origin's stress at the run
    std::atomic<int> voidFrom{0};       // the first move a run adopts
    int bestOrigin = -1;    // the origin whose start or search holds the best

    // A chain of tunneling tries: its best (and that fit's outcome), its
    // poles, a try's end and fit, the standard normals of its shakes
    // (nfree a try), and what it counted.
    struct Chain {
        double* best;
        double stress;
        FitOutcome out;
        double* poles;
        double* end;
        double* fit;
        const double* shake;
        int tries, wins;
        double evaluations;
    };
    Chain chain[kMaxTunnelChains] = {};

    // Whether the stress s reached the best b: within tol of it, or both
    // exact fits.
    bool atBest(double s, double b) const
    {
        return s <= b * (1.0 + ctl.tol) || s <= ctl.exact * norm;
    }

    // Fits x from its start. A fit that fails, ends with a non-finite
    // stress or ends above its start by more than rounding is not a
    // result: x is put back to the start, which is then kept (status 1, 2)
    // when its own stress is finite, or lost (status 3).
    // The fit counts its start's pass and the minimiser's.
    int fit(double* x, bool bounded, double tol, double* stress,
            FitOutcome* out)
    {
        const int status = fitOn(m.ctx, h.ctx, w.start0, x, bounded, tol,
                                 stress, out);
        r.evaluations += 1.0;
        r.evaluations += out->evaluations;
        return status;
    }

    // fit() with the contexts and the start's copy of one slot, counting
    // nothing (a task's evaluations are counted when its result is taken).
    int fitOn(void* modelCtx, void* minimiseCtx, double* start0, double* x,
              bool bounded, double tol, double* stress, FitOutcome* out) const
    {
        std::memcpy(start0, x, sizeof(double) * npar);
        const double s0 = m.stress(modelCtx, x, false, nullptr);
        *out = h.minimise(minimiseCtx, x, bounded, ctl.itmax, tol);
        if (!out->failed && std::isfinite(out->stress) &&
            !(out->stress > s0 + 1e-12 * norm)) {
            *stress = out->stress;
            return 0;
        }
        std::memcpy(x, start0, sizeof(double) * npar);
        *stress = s0;
        if (!std::isfinite(s0))
            return 3;
        return out->failed || !std::isfinite(out->stress) ? 2 : 1;
    }

    // Task i's fit of x on slot `slot`: its result in the slots' buffers.
    void fitTask(int i, int slot, double* x, bool bounded)
    {
        p->status[i] = fitOn(p->modelCtx[slot], p->minimiseCtx[slot],
                             p->start0 + npar * slot, x, bounded, ctl.moveTol,
                             &p->stress[i], &p->outcome[i]);
        p->holdHistory(p->ctx, slot, i);
    }

    // A new overall best from x, the fit of task `task` (-1: the fit just
    // made on the calling thread).
    // With `continues`, x is the best fitted on (the fit just made) and its
    // history continues the best's.
    void better(const double* x, double s, const FitOutcome& out,
                int task = -1, bool continues = false)
    {
        std::memcpy(w.bestPar, x, sizeof(double) * npar);
        r.bestStress = s;
        polished = false;
        // the count follows the history kept, which the fit on continues
        // from its first evaluation (where the best ended) on
        continues = continues && h.continueHistory;
        r.bestEvaluations = !continues ? out.evaluations
                            : out.evaluations > 0
                                ? r.bestEvaluations + out.evaluations - 1
                                : r.bestEvaluations;
        r.bestConverged = out.converged;
        if (continues)
            h.continueHistory(h.ctx);
        else if (task < 0)
            h.keepHistory(h.ctx);
        else
            p->keepTask(p->ctx, task);
    }

    // Origins so far whose lowest stress is at the best.
    int originsAtBest(int upto) const
    {
        int k = 0;
        for (int j = 0; j <= upto; j++)
            if (std::isfinite(w.originEnd[j]) &&
                atBest(w.originEnd[j], r.bestStress))
                k++;
        return k;
    }

    bool exact() const { return r.bestStress <= ctl.exact * norm; }

    // Start j's fit taken (status and stress from fit()), the fit of task
    // `task` or (-1) the one just made on the calling thread.
    void takeStart(int j, int status, double s, FitOutcome out, int task)
    {
        r.nfitted = j + 1;
        w.startStatus[j] = status;
        if (status == 3)
            return;
        w.startStress[j] = s;
        w.startEvals[j] = status == 0 ? out.evaluations : 0;
        w.startConverged[j] = status == 0 && out.converged;
        w.originEnd[j] = s;
        if (s < r.bestStress) {
            if (status != 0)
                out = FitOutcome{s, 0, false, false};
            better(w.startPar + npar * j, s, out, task);
            r.best = j;
            r.searchWon = false;
            bestOrigin = j;
        }
    }

    // The starts a .. e - 1 of a stage, a task each. A task after one
    // that fitted exactly need not be fitted: one thread would not have
    // fitted it. Returns false when interrupted.
    bool fitStage(int a, int e)
    {
        if (h.interrupted(h.ctx))
            return false;
        if (!exact()) {
            stageFirst = a;
            exactTask.store(e - a);
            p->run(p->ctx, e - a, startTask, this);
            if (h.interrupted(h.ctx))
                return false;
        }
        // the results in the order of the starts
        for (int j = a; j < e; j++) {
            const int i = j - a;
            if (exact()) {
                std::memcpy(w.startPar + npar * j, starts + npar * j,
                            sizeof(double) * npar);
                w.startStatus[j] = 4;
                continue;
            }
            r.evaluations += 1.0;
            r.evaluations += p->outcome[i].evaluations;
            takeStart(j, p->status[i], p->stress[i], p->outcome[i], i);
        }
        return true;
    }

    static void startTask(void* arg, int i, int slot)
    {
        Batch* b = static_cast<Batch*>(arg);
        b->p->status[i] = -1;
        if (i > b->exactTask.load())
            return;
        const int j = b->stageFirst + i;
        double* x = b->w.startPar + b->npar * j;
        std::memcpy(x, b->starts + b->npar * j, sizeof(double) * b->npar);
        b->fitTask(i, slot, x, false);
        if (b->p->status[i] != 3 &&
            b->p->stress[i] <= b->ctl.exact * b->norm)
            lower(b->exactTask, i);
    }

    // The search of the funnel of origin j from its start's minimum (in
    // originPar): rounds of moves, each adopted at once when it lowers the
    // origin's best. Returns false when interrupted.
    bool searchOrigin(int j)
    {
        double os = w.originEnd[j];
        int idle = 0;
        while (idle < ctl.patience && r.evaluations < limit) {
            bool gained = false;
            int i = 0;
            for (int kind = 0; kind < kMoveKinds; kind++) {
                if (!(ctl.kinds & (1 << kind)))
                    continue;
                for (int way = 0; way <= (ctl.bothSizes ? 1 : 0); way++, i++) {
                    if (h.interrupted(h.ctx))
                        return false;
                    const double amount =
                        ctl.shake[(r.rounds + i) % ctl.nshake];
                    std::memcpy(w.movePar, w.originPar, sizeof(double) * npar);
                    m.move(m.ctx, w.movePar, kind, amount, h);
                    FitOutcome out;
                    double s;
                    const int status =
                        fit(w.movePar, way == 1, ctl.moveTol, &s, &out);
                    r.moves++;
                    if (status != 0)
                        continue;  // a lost move
                    if (s < os * (1.0 - ctl.adopt)) {
                        w.adopted[2 * kind + way]++;
                        if (s < os * (1.0 - ctl.gain))
                            gained = true;
                        os = s;
                        std::memcpy(w.originPar, w.movePar,
                                    sizeof(double) * npar);
                        if (s < r.bestStress * (1.0 - ctl.adopt)) {
                            better(w.movePar, s, out);
                            r.searchWon = true;
                            bestOrigin = j;
                        }
                    }
                    if (exact())
                        break;
                }
                if (exact())
                    break;
            }
            r.rounds++;
            idle = gained ? 0 : idle + 1;
            if (exact())
                break;
        }
        w.originEnd[j] = os;
        return true;
    }

    // searchOrigin() with the moves fitted as tasks (SearchSlots): the
    // same moves, fits and adoptions, in the same order.
    bool searchOriginOn(int j)
    {
        int nmoves = 0;
        for (int kind = 0; kind < kMoveKinds; kind++) {
            if (!(ctl.kinds & (1 << kind)))
                continue;
            for (int way = 0; way <= (ctl.bothSizes ? 1 : 0); way++) {
                moveKind[nmoves] = kind;
                moveWay[nmoves++] = way;
            }
        }
        const int most = p->saveRandom && p->restoreRandom ? p->tasks : 1;
        double os = w.originEnd[j];
        int idle = 0;
        while (idle < ctl.patience && r.evaluations < limit) {
            bool gained = false;
            for (int i = 0; i < nmoves && !exact();) {
                if (h.interrupted(h.ctx))
                    return false;
                // the run: the moves i, i + 1, ... from the origin's best,
                // the generator marked before each but the first
                const int k = most < nmoves - i ? most : nmoves - i;
                for (int t = 0; t < k; t++) {
                    if (t > 0)
                        p->saveRandom(p->ctx, t);
                    double* x = p->movePar + npar * t;
                    std::memcpy(x, w.originPar, sizeof(double) * npar);
                    m.move(m.ctx, x, moveKind[i + t],
                           ctl.shake[(r.rounds + i + t) % ctl.nshake], h);
                }
                moveFirst = i;
                runOrigin = os;
                voidFrom.store(k);
                p->run(p->ctx, k, moveTask, this);
                if (h.interrupted(h.ctx))
                    return false;
                // the fits in order, until one is adopted
                int taken = 0;
                bool moved = false;
                while (taken < k && !moved) {
                    const int t = taken++;
                    const int kind = moveKind[i + t], way = moveWay[i + t];
                    const double s = p->stress[t];
                    r.evaluations += 1.0;
                    r.evaluations += p->outcome[t].evaluations;
                    r.moves++;
                    if (p->status[t] != 0)
                        continue;  // a lost move
                    if (s < os * (1.0 - ctl.adopt)) {
                        const double* x = p->movePar + npar * t;
                        w.adopted[2 * kind + way]++;
                        if (s < os * (1.0 - ctl.gain))
                            gained = true;
                        os = s;
                        moved = true;
                        std::memcpy(w.originPar, x, sizeof(double) * npar);
                        if (s < r.bestStress * (1.0 - ctl.adopt)) {
                            better(x, s, p->outcome[t], t);
                            r.searchWon = true;
                            bestOrigin = j;
                        }
                    }
                    if (exact())
                        break;
                }
                // the moves after the one adopted are void: the generator
                // goes back to draw them again from the new best
                if (taken < k)
                    p->restoreRandom(p->ctx, taken);
                i += taken;
            }
            r.rounds++;
            idle = gained ? 0 : idle + 1;
            if (exact())
                break;
        }
        w.originEnd[j] = os;
        return true;
    }

    // Move i of the run. A move lower than the run's origin by `adopt` is
    // adopted unless one before it was: the moves after it need not be
    // fitted.
    static void moveTask(void* arg, int i, int slot)
    {
        Batch* b = static_cast<Batch*>(arg);
        b->p->status[i] = -1;
        if (i > b->voidFrom.load())
            return;
        b->fitTask(i, slot, b->p->movePar + b->npar * i,
                   b->moveWay[b->moveFirst + i] == 1);
        if (b->p->status[i] == 0 &&
            b->p->stress[i] < b->runOrigin * (1.0 - b->ctl.adopt))
            lower(b->voidFrom, i);
    }

    // v = min(v, i), with other threads lowering it too.
    static void lower(std::atomic<int>& v, int i)
    {
        int now = v.load();
        while (i < now && !v.compare_exchange_weak(now, i)) {
        }
    }

    // Tunneling out of the best (Groenen and Heiser's idea, with a
    // Gaussian pole at every minimum met), in ctl.tunnelChains chains of
    // ctl.tunnel tries, each chain a task. Every chain starts at the
    // stage's winner x*, its own best, with x* as its only pole. Each try
    // starts at the chain's best with its free parameters shaken and
    // minimises the stress plus a repulsion from the chain's poles, so
    // that it leaves the funnels the chain already knows; its end is then
    // fitted on the stress itself, both ways of the sizes, and a lower one
    // becomes the chain's best; the lower fit is the chain's next pole.
    // The shakes are drawn before the chains start (chain by chain, try by
    // try), so that what a chain does depends on no other: the lowest of
    // the chains' bests (ties to the first) is the batch's, whichever
    // thread ran which chain. Returns false when interrupted.
    bool tunnel()
    {
        const int nchain = ctl.tunnelChains;
        const std::size_t nf = static_cast<std::size_t>(m.nfree);
        const std::size_t bytes = sizeof(double) * npar;
        for (std::size_t e = 0; e < nf * ctl.tunnel * nchain; e++)
            w.tunnelShake[e] = h.normal(h.ctx);
        for (int c = 0; c < nchain; c++) {
            Chain& ch = chain[c];
            ch.best = w.tunnelBest + npar * c;
            ch.poles = w.poles + npar * (ctl.tunnel + 1) * c;
            ch.end = w.tunnelEnd + npar * c;
            ch.fit = w.tunnelFit + npar * c;
            ch.shake = w.tunnelShake + nf * ctl.tunnel * c;
            std::memcpy(ch.best, w.bestPar, bytes);
            std::memcpy(ch.poles, w.bestPar, bytes);
            ch.stress = r.bestStress;
            ch.tries = ch.wins = 0;
            ch.evaluations = 0.0;
        }
        // as tasks with slots, else one chain after another on this
        // thread, which keeps the history of every chain's best that is
        // below the chains' before it: the last kept is the winner's
        if (p) {
            p->run(p->ctx, nchain, chainTask, this);
            if (h.interrupted(h.ctx))
                return false;
        } else {
            double low = r.bestStress;
            for (int c = 0; c < nchain; c++) {
                if (!runChain(c, m.ctx, h.ctx, w.start0, -1, low))
                    return false;
                if (chain[c].stress < low)
                    low = chain[c].stress;
            }
        }
        int win = -1;
        double low = r.bestStress;
        for (int c = 0; c < nchain; c++) {
            r.evaluations += chain[c].evaluations;
            r.tunnels += chain[c].tries;
            r.tunnelWins += chain[c].wins;
            if (chain[c].wins > 0 && chain[c].stress < low) {
                low = chain[c].stress;
                win = c;
            }
        }
        if (win < 0)
            return true;
        const Chain& ch = chain[win];
        std::memcpy(w.bestPar, ch.best, bytes);
        r.bestStress = ch.stress;
        polished = false;
        r.bestEvaluations = ch.out.evaluations;
        r.bestConverged = ch.out.converged;
        if (p)
            p->keepTask(p->ctx, win);
        r.searchWon = true;
        if (bestOrigin >= 0)
            w.originEnd[bestOrigin] = ch.stress;
        return true;
    }

    static void chainTask(void* arg, int c, int slot)
    {
        Batch* b = static_cast<Batch*>(arg);
        b->runChain(c, b->p->modelCtx[slot], b->p->minimiseCtx[slot],
                    b->p->start0 + b->npar * slot, slot, 0.0);
    }

    // Chain c's tries on the contexts of one slot (slot < 0: the calling
    // thread's, which checks for an interrupt between tries and keeps the
    // history of a best below `keepBelow`; else the slot's history is held
    // as task c's). Returns false when interrupted.
    bool runChain(int c, void* modelCtx, void* minimiseCtx, double* start0,
                  int slot, double keepBelow)
    {
        Chain& ch = chain[c];
        const std::size_t nf = static_cast<std::size_t>(m.nfree);
        const std::size_t bytes = sizeof(double) * npar;
        int npole = 1;
        for (int k = 0; k < ctl.tunnel && !(ch.stress <= ctl.exact * norm);
             k++) {
            if (slot < 0 && h.interrupted(h.ctx))
                return false;
            // the spread of the chain's best's free parameters about their
            // mean
            double mean = 0.0;
            for (std::size_t e = 0; e < nf; e++)
                mean += ch.best[e];
            mean /= nf;
            double ss = 0.0;
            for (std::size_t e = 0; e < nf; e++) {
                const double d = ch.best[e] - mean;
                ss += d * d;
            }
            const double spread = std::sqrt(ss / nf);
            const double radius = kTunnelRadius[k % kTunnelRadii] * spread *
                                  std::sqrt(static_cast<double>(nf) / ctl.dims);
            const double* z = ch.shake + nf * k;
            std::memcpy(ch.end, ch.best, bytes);
            for (std::size_t e = 0; e < nf; e++)
                ch.end[e] += kTunnelShake * spread * z[e];
            const FitOutcome out = h.minimiseRepelled(
                minimiseCtx, ch.end, ctl.itmax, ctl.moveTol, ch.poles, npole,
                ctl.tunnelHeight * ch.stress / norm, radius);
            ch.evaluations += out.evaluations;
            ch.tries++;
            if (out.failed || !std::isfinite(out.stress))
                continue;
            // the end on the stress itself; the lower fit is the next pole
            double low = std::numeric_limits<double>::infinity();
            double* pole = ch.poles + npar * npole;
            for (int way = 0; way <= 1; way++) {
                std::memcpy(ch.fit, ch.end, bytes);
                FitOutcome fo;
                double s;
                const int status = fitOn(modelCtx, minimiseCtx, start0,
                                         ch.fit, way == 1, ctl.moveTol, &s,
                                         &fo);
                ch.evaluations += 1.0 + fo.evaluations;
                if (status != 0)
                    continue;
                if (s < low) {
                    low = s;
                    std::memcpy(pole, ch.fit, bytes);
                }
                if (s < ch.stress * (1.0 - ctl.adopt)) {
                    std::memcpy(ch.best, ch.fit, bytes);
                    ch.stress = s;
                    ch.out = fo;
                    ch.wins++;
                    if (slot >= 0)
                        p->holdHistory(p->ctx, slot, c);
                    else if (s < keepBelow)
                        h.keepHistory(h.ctx);
                }
            }
            if (std::isfinite(low))
                npole++;
        }
        return true;
    }
};

}  // namespace

SearchResult runSearch(const SearchModel& m, double norm,
                       const double* starts, int nstart,
                       const SearchControl& ctl, const SearchHooks& hooks,
                       SearchWork& w, const SearchSlots* slots)
{
    Batch b{m,
            norm,
            ctl,
            hooks,
            w,
            slots && slots->count > 1 ? slots : nullptr,
            static_cast<std::size_t>(m.npar),
            0.0,
            SearchResult()};
    b.starts = starts;
    SearchResult& r = b.r;
    r.status = 0;
    r.best = -1;
    r.bestStress = std::numeric_limits<double>::infinity();
    const std::size_t npar = b.npar;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int e = 0; e < 2 * kMoveKinds; e++)
        w.adopted[e] = 0;
    for (int j = 0; j < nstart; j++) {
        w.startStress[j] = nan;
        w.originEnd[j] = nan;
        w.startEvals[j] = 0;
        w.startStatus[j] = 3;
        w.startConverged[j] = 0;
    }

    for (int a = 0; a < nstart; a += ctl.stage) {
        const int e = a + ctl.stage < nstart ? a + ctl.stage : nstart;

        // every start of the stage is fitted, until one fits exactly: as
        // tasks with slots, else one after another
        if (b.p && !b.fitStage(a, e)) {
            r.status = 1;
            return r;
        }
        for (int j = b.p ? e : a; j < e; j++) {
            if (hooks.interrupted(hooks.ctx)) {
                r.status = 1;
                return r;
            }
            double* x = w.startPar + npar * j;
            std::memcpy(x, starts + npar * j, sizeof(double) * npar);
            if (b.exact()) {
                w.startStatus[j] = 4;
                continue;
            }
            FitOutcome out;
            double s;
            const int status = b.fit(x, false, ctl.moveTol, &s, &out);
            b.takeStart(j, status, s, out, -1);
        }

        // the search's budget: the stage's starts' share, from where the
        // search begins
        b.limit = r.evaluations + ctl.budget * (e - a);

        // the funnels of the stage's minima, the lowest first (the moves
        // from one minimum stay in its funnel), each distinct minimum once
        int k = 0;
        for (int j = a; j < e; j++)
            if (std::isfinite(w.originEnd[j])) {
                int q = k++;
                for (; q > 0 && w.originEnd[w.order[q - 1]] > w.originEnd[j];
                     q--)
                    w.order[q] = w.order[q - 1];
                w.order[q] = j;
            }
        double last = -1.0;
        for (int q = 0; q < k; q++) {
            // the lowest minimum is always searched: two starts at one
            // minimum do not make it the lowest there is
            if (b.exact() || r.evaluations >= b.limit ||
                (q > 0 && b.originsAtBest(e - 1) >= ctl.confirm))
                break;
            const int j = w.order[q];
            if (last >= 0.0 && w.originEnd[j] <= last * (1.0 + ctl.tol))
                continue;  // the same minimum as the one searched before
            last = w.originEnd[j];
            std::memcpy(w.originPar, w.startPar + npar * j,
                        sizeof(double) * npar);
            if (!(b.p ? b.searchOriginOn(j) : b.searchOrigin(j))) {
                r.status = 1;
                return r;
            }
        }

        // out of the best by tunneling, unless origins enough confirm it
        // (after every stage, so that the stages after it do not change
        // what it did)
        if (ctl.tunnel > 0 && hooks.minimiseRepelled && r.best >= 0 &&
            !b.exact() && b.originsAtBest(e - 1) < ctl.confirm &&
            !b.tunnel()) {
            r.status = 1;
            return r;
        }

        // the fits stopped at the looser tolerance: the stage's winner is
        // taken on to the full one, so that a later stage must beat the
        // best as it is returned
        if (r.best >= 0 && ctl.moveTol != 0.0 && !b.polished) {
            std::memcpy(w.movePar, w.bestPar, sizeof(double) * npar);
            FitOutcome out;
            double s;
            if (b.fit(w.movePar, false, 0.0, &s, &out) == 0 &&
                s <= r.bestStress)
                b.better(w.movePar, s, out, -1, true);
            b.polished = true;
        }
    }
    // an interrupt taken inside the last fits (whose objective then fails)
    // is reported like one taken between them, not lost
    if (hooks.interrupted(hooks.ctx)) {
        r.status = 1;
        return r;
    }
    r.origins = r.best >= 0 ? b.originsAtBest(nstart - 1) : 0;
    if (r.best < 0)
        r.status = 2;
    return r;
}

}  // namespace engine
