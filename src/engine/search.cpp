// The batch of starts and the search of each origin's funnel (search.h).
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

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
    int nmove = 0;                      // moves in a round

    // The stream of moves (searchOriginOn()): entry e holds the move drawn
    // at position pos of the origin's search (its moves numbered in order,
    // round after round), marked when the generator was marked before it,
    // gone when void while being fitted.
    enum { kFree, kReady, kFitting, kDone };
    struct Entry {
        int state;
        long pos;
        bool gone, marked;
        int way;
        int slot;  // the slot fitting it
    };
    static constexpr int kMaxStream = 2 * kMoveKinds;
    Entry entry[kMaxStream] = {};
    int width = 0;       // entries in use
    int origin = 0;      // the origin searched
    long drawn = 0;      // moves drawn (the next one's position)
    bool driven = false, closed = false, streamOk = true;
    std::mutex lock{};
    std::condition_variable change{};  // a move ready, a fit ended, the end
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

    // searchOrigin() with the moves fitted as tasks (SearchSlots), as a
    // stream: the moves are drawn on the calling thread in order, up to
    // `width` ahead of the first whose fit is not taken yet (into the next
    // round too), and fitted by whichever thread is free, the calling one
    // included; their fits are taken in order as they end, and each one
    // taken frees the place of a new move. The generator is marked before
    // each move drawn while an earlier one is not taken: a move adopted
    // makes the moves drawn after it void (they moved from a best since
    // left), and so does the end of the search; the generator goes back to
    // its mark before the first of them, so that they are drawn again, from
    // the new best, with the numbers one thread would have drawn. So the
    // same moves, fits and adoptions as searchOrigin(), in the same order.
    bool searchOriginOn(int j)
    {
        nmove = 0;
        for (int kind = 0; kind < kMoveKinds; kind++) {
            if (!(ctl.kinds & (1 << kind)))
                continue;
            for (int way = 0; way <= (ctl.bothSizes ? 1 : 0); way++) {
                moveKind[nmove] = kind;
                moveWay[nmove++] = way;
            }
        }
        if (nmove == 0)
            return searchOrigin(j);  // rounds without moves
        if (!(0 < ctl.patience && r.evaluations < limit))
            return true;  // no round to make: originEnd[j] stays
        width = p->saveRandom && p->restoreRandom ? p->tasks : 1;
        if (width > kMaxStream)
            width = kMaxStream;
        for (int e = 0; e < width; e++)
            entry[e] = Entry{kFree, 0, false, false, 0, 0};
        origin = j;
        driven = false;
        closed = false;
        streamOk = true;
        p->run(p->ctx, p->count, streamTask, this);
        return streamOk;
    }

    static void streamTask(void* arg, int, int slot)
    {
        Batch* b = static_cast<Batch*>(arg);
        if (slot == 0 && !b->driven) {
            b->driven = true;
            b->streamOk = b->drive();
        } else {
            b->serve(slot);
        }
    }

    // The entry whose move is ready to fit and first in order, or -1.
    int firstReady() const
    {
        int f = -1;
        for (int e = 0; e < width; e++)
            if (entry[e].state == kReady &&
                (f < 0 || entry[e].pos < entry[f].pos))
                f = e;
        return f;
    }

    // Fits entry e's move on `slot`, the lock released meanwhile.
    void fitEntry(int e, int slot, std::unique_lock<std::mutex>& g)
    {
        entry[e].state = kFitting;
        entry[e].slot = slot;
        g.unlock();
        fitTask(e, slot, p->movePar + npar * e, entry[e].way == 1);
        g.lock();
        if (p->abandon)
            p->abandon[slot].store(false);  // the slot's next fits run on
        entry[e].state = entry[e].gone ? kFree : kDone;
        entry[e].gone = false;
        change.notify_all();
    }

    // A thread of the pool: fits the moves ready, first in order first,
    // until the stream closes.
    void serve(int slot)
    {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            const int e = firstReady();
            if (e >= 0)
                fitEntry(e, slot, g);
            else if (closed)
                return;
            else
                change.wait(g);
        }
    }

    // The moves from position `from` on are void: those not fitted yet
    // are dropped, those being fitted are dropped when they end, and the
    // generator goes back to where it was before the first of them (marked
    // when drawn after a move not taken, as every move void after an
    // adoption or at a round's end is).
    void voidFrom(long from)
    {
        int first = -1;
        for (int e = 0; e < width; e++) {
            Entry& x = entry[e];
            if (x.state == kFree || x.gone || x.pos < from)
                continue;
            if (x.pos == from && x.marked)
                first = e;
            if (x.state == kFitting) {
                x.gone = true;  // and its fit stops at its next evaluation
                if (p->abandon)
                    p->abandon[x.slot].store(true);
            } else
                x.state = kFree;
        }
        if (first >= 0)
            p->restoreRandom(p->ctx, first);
        drawn = from;
    }

    // The calling thread's part of the stream: it draws the moves, takes
    // their fits in order and fits moves itself. Returns false when
    // interrupted.
    bool drive()
    {
        const int j = origin;
        double os = w.originEnd[j];
        int idle = 0;
        bool gained = false, ok = true, done = false;
        const int rounds0 = r.rounds;
        long taken = 0;
        drawn = 0;
        std::unique_lock<std::mutex> g(lock);
        while (!done) {
            // the fits ended, in order
            for (int e = 0; e < width && !done; e++) {
                Entry& x = entry[e];
                if (x.state != kDone || x.pos != taken)
                    continue;
                const int i = static_cast<int>(x.pos % nmove);
                x.state = kFree;
                r.evaluations += 1.0;
                r.evaluations += p->outcome[e].evaluations;
                r.moves++;
                taken++;
                const double s = p->stress[e];
                if (p->status[e] == 0 && s < os * (1.0 - ctl.adopt)) {
                    const double* mx = p->movePar + npar * e;
                    w.adopted[2 * moveKind[i] + moveWay[i]]++;
                    if (s < os * (1.0 - ctl.gain))
                        gained = true;
                    os = s;
                    std::memcpy(w.originPar, mx, sizeof(double) * npar);
                    if (s < r.bestStress * (1.0 - ctl.adopt)) {
                        better(mx, s, p->outcome[e], e);
                        r.searchWon = true;
                        bestOrigin = j;
                    }
                    voidFrom(taken);
                }
                // the end of a round: another, or the end of the search
                if (i == nmove - 1 || exact()) {
                    r.rounds++;
                    idle = gained ? 0 : idle + 1;
                    gained = false;
                    if (exact() || !(idle < ctl.patience &&
                                     r.evaluations < limit)) {
                        voidFrom(taken);
                        done = true;
                    }
                }
                e = -1;  // the next in order may be in any entry: again
            }
            if (done)
                break;
            g.unlock();
            const bool stop = h.interrupted(h.ctx);
            g.lock();
            if (stop) {
                voidFrom(taken);
                ok = false;
                break;
            }
            // the places freed, topped up with the next moves in order
            for (int e = 0; e < width && drawn - taken < width; e++) {
                Entry& x = entry[e];
                if (x.state != kFree)
                    continue;
                const bool marked = drawn > taken;
                if (marked)
                    p->saveRandom(p->ctx, e);
                const int i = static_cast<int>(drawn % nmove);
                const long round = rounds0 + drawn / nmove;
                double* mx = p->movePar + npar * e;
                std::memcpy(mx, w.originPar, sizeof(double) * npar);
                m.move(m.ctx, mx, moveKind[i],
                       ctl.shake[(round + i) % ctl.nshake], h);
                x = Entry{kReady, drawn++, false, marked, moveWay[i], 0};
            }
            change.notify_all();
            // a move of its own to fit, else the others' fits to wait for
            const int e = firstReady();
            if (e >= 0)
                fitEntry(e, 0, g);
            else
                change.wait_for(g, std::chrono::milliseconds(20));
        }
        // the void fits still running end before the stream closes
        for (;;) {
            bool running = false;
            for (int e = 0; e < width; e++)
                running = running || entry[e].state == kFitting;
            if (!running)
                break;
            change.wait(g);
        }
        closed = true;
        change.notify_all();
        w.originEnd[j] = os;
        return ok;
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
