// The fuzz target shared by mmSph and mmBox. Input, in order: n, p, relax,
// rescale, maxIter (-2..20), printEvery, eps, a fault mode (none; the
// workspace calloc fails; decomposition k fails with a chosen code; the k-th
// interrupt check interrupts), the centres, the sizes, then lD and uD for
// each pair above the diagonal (mirrored below it, 0 on the diagonal).
//
// Each input runs twice: the second time the diagonal and lower triangle of
// the dissimilarities hold other values, which the solvers must not read, so
// every output and the console must come out bit for bit the same.
// With TAVREX_FUZZ_SHOW set, each input's arguments and console are shown.
#ifndef TAVREX_FUZZ_SOLVER_TARGET_H
#define TAVREX_FUZZ_SOLVER_TARGET_H

#include "checks.h"
#include "host_stub.h"
#include "host/exports.h"

namespace fuzz {

// Arguments, start values and planned fault of one solver call, filled by readSolverInput and held
// constant over both runs. The vectors start at length 0 because their real lengths depend on n
// and p, which are decoded first. Both dissimilarity arrays are full n by n matrices stored by
// column, entry (i, j) at i + j * n.
struct SolverInput {
    SolverArgs a;
    int relax, rescale;
    Fault fault;
    Vec X{0}, size{0}, lowerDiss{0}, upperDiss{0};
};

// The order of the reads is the input format. writeSolverInput emits the same sequence, so a field
// added, dropped or moved here must change there too, or the fields after it are decoded from the
// wrong bytes.
inline SolverInput readSolverInput(bool box, Reader& r)
{
    SolverInput in;
    in.a.box = box;
    in.a.n = readN(r);
    in.a.p = r.count(0, 4);
    in.relax = r.pick(kSwitch, 8);
    in.rescale = r.pick(kSwitch, 8);
    in.a.maxIter = r.count(-2, 20);
    in.a.printEvery = r.printEvery();
    in.a.eps = r.real();
    // Remainders 0 to 4 leave the fault as constructed, so five of the eight run without one. A
    // byte of 14 gives 14 % 8 = 6, a failing decomposition; a next byte of 30 then picks number 1
    // + 30 % 24 = 7.
    switch (r.byte() % 8) {
    case 5:
        in.fault.kind = Fault::Memory;
        in.fault.at = 1;
        break;
    case 6:
        in.fault.kind = Fault::Svd;
        in.fault.at = 1 + r.byte() % 24;
        in.fault.code = r.pick(kSvdCode, 8);
        break;
    case 7:
        in.fault.kind = Fault::Interrupt;
        in.fault.at = 1 + r.byte() % 20;
        break;
    default:
        break;
    }
    const int n = in.a.n, p = in.a.p;
    in.X = Vec(prod(n, p));
    // A box has a half-width per object and dimension, a sphere one radius per object. The maximum
    // keeps a negative n from becoming a length.
    in.size = Vec(box ? prod(n, p) : std::max(n, 0));
    // The diagonal keeps this 0, since the loop over pairs writes off-diagonal entries only.
    in.lowerDiss = Vec(sq(n), 0.0);
    in.upperDiss = Vec(sq(n), 0.0);
    for (std::size_t e = 0; e < in.X.size(); e++)
        in.X[e] = r.real();
    for (std::size_t e = 0; e < in.size.size(); e++)
        in.size[e] = r.real();
    // For n = 3 the pairs come as (0,1), (0,2), (1,2), stored at 3, 6, 7 and mirrored at 1, 2, 5.
    // Nothing here orders the two values of a pair, so a lower dissimilarity may exceed its upper
    // one.
    for (int j = 0; j < n; j++)
        for (int i = 0; i < j; i++) {
            in.lowerDiss[i + j * n] = in.lowerDiss[j + i * n] = r.real();
            in.upperDiss[i + j * n] = in.upperDiss[j + i * n] = r.real();
        }
    return in;
}

// Inverse of readSolverInput. Only entries above the diagonal are written, so a matrix that isn't
// symmetric with a zero diagonal doesn't survive the round trip.
inline void writeSolverInput(Writer& w, const SolverInput& in)
{
    writeN(w, in.a.n);
    w.count(in.a.p, 0);
    w.pick(kSwitch, 8, in.relax);
    w.pick(kSwitch, 8, in.rescale);
    w.count(in.a.maxIter, -2);
    w.printEvery(in.a.printEvery);
    w.real(in.a.eps);
    switch (in.fault.kind) {
    case Fault::None: w.byte(0); break;
    case Fault::Memory: w.byte(5); break;
    case Fault::Svd:
        // Undoes the 1 + of the reader: number 7 is stored as 6 and read back as 1 + 6 % 24 = 7. A
        // number above 24 would wrap, 25 coming back as 1; for interrupts the limit is 20.
        w.byte(6).byte(static_cast<int>(in.fault.at - 1));
        w.pick(kSvdCode, 8, in.fault.code);
        break;
    case Fault::Interrupt: w.byte(7).byte(static_cast<int>(in.fault.at - 1)); break;
    }
    for (std::size_t e = 0; e < in.X.size(); e++)
        w.real(in.X[e]);
    for (std::size_t e = 0; e < in.size.size(); e++)
        w.real(in.size[e]);
    const int n = in.a.n;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < j; i++)
            w.real(in.lowerDiss[i + j * n]).real(in.upperDiss[i + j * n]);
}

struct SolverOutput {
    Vec X{0}, size{0}, stress{0}, lowerDist{0}, upperDist{0};
    HostRecord host;
};

// The reset comes first so that at most the fault named here is armed for the next call.
inline void planFault(const Fault& f)
{
    stub::reset();
    if (f.kind == Fault::Memory)
        stub::failCallocAt(f.at);
    else if (f.kind == Fault::Svd)
        stub::failSvdAt(f.at, f.code);
    else if (f.kind == Fault::Interrupt)
        stub::interruptAt(f.at);
}

// Reads the stub's state after a solver call, so it must run before the next stub::reset.
// callocBytes is the size of the first request alone, or 0 if there was none.
inline HostRecord hostRecord()
{
    HostRecord h;
    h.console = stub::console();
    h.svdCalls = stub::svdCalls().size();
    h.interruptChecks = stub::interruptChecks();
    const auto req = stub::callocRequests();
    h.callocCalls = req.size();
    h.callocBytes = req.empty() ? 0 : req[0];
    if (stub::liveBlocks() != 0)
        fail("%ld blocks still allocated after the call", stub::liveBlocks());
    return h;
}

// The dissimilarities are passed apart from the input so that the second run can swap them and
// keep everything else, the fault included. X and size are copied because the solver updates them
// in place.
inline SolverOutput runSolver(const SolverInput& in, const Vec& lowerDiss,
                              const Vec& upperDiss)
{
    SolverOutput out;
    const int n = in.a.n;
    out.X = in.X;
    out.size = in.size;
    // Entry 0 is the starting stress, so maxIter iterations need maxIter + 1 entries. With maxIter
    // = -2 the sum is -1, and the maximum still leaves room for that first entry.
    out.stress = Vec(std::max(in.a.maxIter + 1, 1));
    out.lowerDist = Vec(sq(n));
    out.upperDist = Vec(sq(n));
    auto pn = arg(n), pp = arg(in.a.p), maxIter = arg(in.a.maxIter),
         printEvery = arg(in.a.printEvery), relax = arg(in.relax),
         rescale = arg(in.rescale);
    auto eps = arg(in.a.eps);
    planFault(in.fault);
    (in.a.box ? mmBox : mmSph)(out.X.data(), out.size.data(), out.stress.data(),
                               out.lowerDist.data(), out.upperDist.data(),
                               lowerDiss.data(), upperDiss.data(), eps.get(),
                               relax.get(), rescale.get(), pn.get(), pp.get(),
                               maxIter.get(), printEvery.get());
    out.host = hostRecord();
    stub::reset();
    return out;
}

inline void checkSameOutputs(const SolverOutput& a, const SolverOutput& b)
{
    if (!a.X.sameBitsAs(b.X) || !a.size.sameBitsAs(b.size) ||
        !a.stress.sameBitsAs(b.stress) || !a.lowerDist.sameBitsAs(b.lowerDist) ||
        !a.upperDist.sameBitsAs(b.upperDist) || a.host.console != b.host.console)
        fail("outputs depend on the diagonal or lower triangle of the dissimilarities");
}

// Box only: the starting stress is boxobj's, and a call that ends at the
// start leaves bidist's distances.
inline void checkBoxAgainstEvaluators(const SolverInput& in, const SolverOutput& out, int T)
{
    const int n = in.a.n;
    auto pn = arg(n), pp = arg(in.a.p);
    Vec value(1);
    // Evaluates the input configuration, as the solver may have moved the one in out.
    boxobj(value.data(), in.X.data(), in.size.data(), in.lowerDiss.data(),
           in.upperDiss.data(), pn.get(), pp.get());
    if (!sameValue(value[0], out.stress[0]))
        fail("mmBox starting stress %a, boxobj %a", out.stress[0], value[0]);
    // After an iteration the distances no longer need to belong to the input configuration, and
    // below two objects there is no pair to compare.
    if (T != 0 || n < 2)
        return;
    Vec lower(sq(n)), upper(sq(n));
    bidist(in.X.data(), in.size.data(), lower.data(), upper.data(), pn.get(), pp.get());
    for (std::size_t e = 0; e < lower.size(); e++)
        if (!sameValue(lower[e], out.lowerDist[e]) || !sameValue(upper[e], out.upperDist[e]))
            fail("mmBox distances at the start differ from bidist at %zu", e);
}

inline int solverTarget(bool box, const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const SolverInput in = readSolverInput(box, r);
    const int n = in.a.n;

    const SolverOutput out = runSolver(in, in.lowerDiss, in.upperDiss);
    // T is negative after a memory failure and 0 when the call ended at the start; the checks
    // below branch on it.
    const int T = checkSolverExit(in.a, out.stress, out.host, in.fault);
    static const bool show = std::getenv("TAVREX_FUZZ_SHOW") != nullptr;
    if (show)
        std::fprintf(stderr, "n = %d, p = %d, relax = %d, rescale = %d, maxIter = %d, "
                     "printEvery = %d, eps = %g, fault %d at %ld\n%s", n, in.a.p,
                     in.relax, in.rescale, in.a.maxIter, in.a.printEvery, in.a.eps,
                     static_cast<int>(in.fault.kind), in.fault.at, out.host.console.c_str());
    checkDistances("lowerDist", out.lowerDist, n, T >= 0 && n >= 2);
    checkDistances("upperDist", out.upperDist, n, T >= 0 && n >= 2);
    if (T < 0 && (!out.X.sameBitsAs(in.X) || !out.size.sameBitsAs(in.size)))
        fail("memory failure: configuration changed");

    Vec lowerDiss = in.lowerDiss, upperDiss = in.upperDiss;
    // Covers i >= j, so the triangle the solvers may read stays as it was. The fillers contradict
    // each other, a lower value of 12345.5 against an upper of -0.125, to make a stray read show.
    for (int j = 0; j < n; j++)
        for (int i = j; i < n; i++) {
            lowerDiss[i + j * n] = i == j ? -7.25 : 12345.5;
            upperDiss[i + j * n] = i == j ? 3.5e7 : -0.125;
        }
    checkSameOutputs(out, runSolver(in, lowerDiss, upperDiss));

    if (box && T >= 0 && n >= 1)
        checkBoxAgainstEvaluators(in, out, T);
    return 0;
}

} // namespace fuzz

#endif
