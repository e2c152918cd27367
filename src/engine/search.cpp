// The batch of starts and the search of each origin's funnel (search.h).
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/search.h"

namespace engine {

namespace {

struct Batch {
    const SearchModel& m;
    double norm;
    const SearchControl& ctl;
    const SearchHooks& h;
    SearchWork& w;
    std::size_t npar;
    double limit;  // evaluations at which the current stage's search stops
    SearchResult r;
    bool polished = false;  // the best has had its fit at full tolerance

    // Stress of x (sizes as sizes), one pass without the gradient.
    double stressAt(const double* x)
    {
        const double s = m.stress(m.ctx, x, false, nullptr);
        r.evaluations += 1.0;
        return s;
    }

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
    int fit(double* x, bool bounded, double tol, double* stress,
            FitOutcome* out)
    {
        std::memcpy(w.start0, x, sizeof(double) * npar);
        const double s0 = stressAt(x);
        *out = h.minimise(h.ctx, x, bounded, ctl.itmax, tol);
        r.evaluations += out->evaluations;
        if (!out->failed && std::isfinite(out->stress) &&
            !(out->stress > s0 + 1e-12 * norm)) {
            *stress = out->stress;
            return 0;
        }
        std::memcpy(x, w.start0, sizeof(double) * npar);
        *stress = s0;
        if (!std::isfinite(s0))
            return 3;
        return out->failed || !std::isfinite(out->stress) ? 2 : 1;
    }

    // A new overall best from x.
    void better(const double* x, double s, const FitOutcome& out)
    {
        std::memcpy(w.bestPar, x, sizeof(double) * npar);
        r.bestStress = s;
        polished = false;
        r.bestEvaluations = out.evaluations;
        r.bestConverged = out.converged;
        h.keepHistory(h.ctx);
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
};

}  // namespace

SearchResult runSearch(const SearchModel& m, double norm,
                       const double* starts, int nstart,
                       const SearchControl& ctl, const SearchHooks& hooks,
                       SearchWork& w)
{
    Batch b{m, norm, ctl, hooks, w, static_cast<std::size_t>(m.npar), 0.0,
            SearchResult(), false};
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

        // every start of the stage is fitted, until one fits exactly
        for (int j = a; j < e; j++) {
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
            r.nfitted = j + 1;
            w.startStatus[j] = status;
            if (status == 3)
                continue;
            w.startStress[j] = s;
            w.startEvals[j] = status == 0 ? out.evaluations : 0;
            w.startConverged[j] = status == 0 && out.converged;
            w.originEnd[j] = s;
            if (s < r.bestStress) {
                if (status != 0)
                    out = FitOutcome{s, 0, false, false};
                b.better(x, s, out);
                r.best = j;
                r.searchWon = false;
            }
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
            if (!b.searchOrigin(j)) {
                r.status = 1;
                return r;
            }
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
                b.better(w.movePar, s, out);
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
