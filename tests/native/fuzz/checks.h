// What must hold after any call, whatever its input: host vectors at their
// exact lengths, untouched entries, symmetric outputs, and the console a
// solver prints for the stress history it leaves. A violation prints what
// was found and aborts, which the fuzzer records as a crash.
#ifndef TAVREX_FUZZ_CHECKS_H
#define TAVREX_FUZZ_CHECKS_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include "fuzz_input.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::fputs("invariant violated: ", stderr);
    std::vfprintf(stderr, format, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    std::abort();
}

inline std::string format(const char* fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int len = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(static_cast<std::size_t>(len) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), fmt, again);
    va_end(again);
    s.resize(static_cast<std::size_t>(len));
    return s;
}

inline bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }
// Equal values, or both NaN (payloads may differ between formulas).
inline bool sameValue(double a, double b)
{
    return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

// A host vector: one heap block of exactly `length` doubles (a zero-length
// block for length <= 0), so AddressSanitizer reports any access past it.
class Vec {
public:
    explicit Vec(long length, double fill = sentinel())
        : n_(length > 0 ? static_cast<std::size_t>(length) : 0), v_(new double[n_])
    {
        std::fill(v_.get(), v_.get() + n_, fill);
    }
    Vec(const Vec& o) : Vec(static_cast<long>(o.n_))
    {
        std::copy(o.v_.get(), o.v_.get() + n_, v_.get());
    }
    Vec& operator=(const Vec& o)
    {
        Vec c(o);
        std::swap(n_, c.n_);
        std::swap(v_, c.v_);
        return *this;
    }
    double* data() { return v_.get(); }
    const double* data() const { return v_.get(); }
    std::size_t size() const { return n_; }
    double& operator[](std::size_t e) { return v_[e]; }
    double operator[](std::size_t e) const { return v_[e]; }

    bool sameBitsAs(const Vec& o) const
    {
        if (n_ != o.n_)
            return false;
        for (std::size_t e = 0; e < n_; e++)
            if (!sameBits(v_[e], o.v_[e]))
                return false;
        return true;
    }

private:
    std::size_t n_;
    std::unique_ptr<double[]> v_;
};

// An int argument, also on the heap.
inline std::unique_ptr<int> arg(int v) { return std::unique_ptr<int>(new int(v)); }
inline std::unique_ptr<double> arg(double v) { return std::unique_ptr<double>(new double(v)); }

inline long sq(long v) { return v > 0 ? v * v : 0; }
inline long prod(long a, long b) { return a > 0 && b > 0 ? a * b : 0; }

// An n x n distance output: diagonal never written; with `written`, every
// entry off the diagonal written and the lower triangle a bitwise copy of the
// upper one; otherwise nothing written at all.
inline void checkDistances(const char* what, const Vec& M, int n, bool written)
{
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const double v = M[i + j * n];
            if (i == j || !written) {
                if (!isSentinel(v))
                    fail("%s[%d,%d] written (n = %d)", what, i, j, n);
            } else if (isSentinel(v)) {
                fail("%s[%d,%d] not written (n = %d)", what, i, j, n);
            } else if (i > j && !sameBits(v, M[j + i * n])) {
                fail("%s[%d,%d] differs from [%d,%d]", what, i, j, j, i);
            }
        }
}

// Every entry written, or none.
inline void checkAll(const char* what, const Vec& v, bool written)
{
    for (std::size_t e = 0; e < v.size(); e++)
        if (isSentinel(v[e]) == written)
            fail("%s[%zu] %s", what, e, written ? "not written" : "written");
}

// A fault the harness planned for a solver call.
struct Fault {
    enum Kind { None, Memory, Svd, Interrupt } kind = None;
    long at = 0;   // Svd: decomposition call; Interrupt: interrupt check
    int code = 0;  // Svd: LAPACK status returned
};

// What the host's stub saw during the call.
struct HostRecord {
    std::string console;
    std::size_t svdCalls = 0;
    long interruptChecks = 0;
    std::size_t callocCalls = 0;
    std::size_t callocBytes = 0;  // of the first request
};

// Status of a decomposition refused because the matrix holds an infinity or
// a NaN (LAPACK's code for an invalid argument A); LAPACK is not called.
constexpr int kNonFiniteStatus = -5;

struct SolverArgs {
    bool box;
    int n, p, maxIter, printEvery;
    double eps;
};

// Checks the stress history and the console of a solver call against each
// other and against the fault planned for it. Returns the index of the last
// stress entry written, or -1 when the workspace could not be obtained.
inline int checkSolverExit(const SolverArgs& a, const Vec& stress,
                           const HostRecord& h, const Fault& f)
{
    if (a.n < 1) {
        if (!sameBits(stress[0], 0.0))
            fail("n = %d: stress[0] = %g, not +0", a.n, stress[0]);
        for (std::size_t e = 1; e < stress.size(); e++)
            if (!isSentinel(stress[e]))
                fail("n = %d: stress[%zu] written", a.n, e);
        if (h.console != "initial value 0.000000 \n")
            fail("n = %d: console \"%s\"", a.n, h.console.c_str());
        if (h.svdCalls != 0 || h.callocCalls != 0 || h.interruptChecks != 0)
            fail("n = %d: %zu decompositions, %zu callocs, %ld checks", a.n,
                 h.svdCalls, h.callocCalls, h.interruptChecks);
        return 0;
    }
    if (h.callocCalls != 1)
        fail("%zu calloc calls, expected the one workspace", h.callocCalls);
    if (f.kind == Fault::Memory) {
        checkAll("stress", stress, false);
        const std::string want = format(
            "Error (memory) cannot obtain workspace of %.0f bytes \n",
            static_cast<double>(h.callocBytes));
        if (h.console != want)
            fail("memory failure: console \"%s\", expected \"%s\"",
                 h.console.c_str(), want.c_str());
        if (h.svdCalls != 0 || h.interruptChecks != 0)
            fail("memory failure: work done after it");
        return -1;
    }

    int T = -1;
    for (std::size_t e = 0; e < stress.size(); e++)
        if (!isSentinel(stress[e]))
            T = static_cast<int>(e);
    if (T < 0)
        fail("no stress entry written");
    for (int e = 0; e < T; e++)
        if (isSentinel(stress[e]))
            fail("stress[%d] not written below stress[%d]", e, T);

    std::string want = format("initial value %f \n", stress[0]);
    bool ended = false;
    if (a.maxIter <= 0) {
        if (T != 0)
            fail("maxIter = %d but stress[%d] written", a.maxIter, T);
        ended = true;
    }
    for (int t = 1; !ended && t <= T; t++) {
        if (a.printEvery != 0 && t % a.printEvery == 0)
            want += format("iter %d stress = %f \n", t, stress[t]);
        if (std::fabs(stress[t - 1] - stress[t]) < a.eps) {
            want += format("iter (final) %d stress = %f \n", t, stress[t]);
            want += "converged\n";
            ended = true;
        } else if (t == a.maxIter) {
            want += format("final (iter %d) stress = %f \n", t, stress[t]);
            want += format("stopped after %d iterations \n", t);
            ended = true;
        }
        if (ended && t != T)
            fail("call ended at iteration %d but stress[%d] written", t, T);
    }

    // Decompositions: one per iteration (sphere) or one per dimension and
    // iteration (box); interrupt checks: one after every iteration that
    // does not end the call.
    const std::size_t perIter = a.box ? static_cast<std::size_t>(std::max(a.p, 0)) : 1;
    const std::size_t done = static_cast<std::size_t>(T) * perIter;
    if (ended) {
        if (h.svdCalls != done)
            fail("%zu decompositions in %d iterations", h.svdCalls, T);
        if (h.interruptChecks != std::max(T - 1, 0))
            fail("%ld interrupt checks in %d iterations", h.interruptChecks, T);
        if (f.kind == Fault::Svd && f.at <= static_cast<long>(h.svdCalls))
            fail("decomposition %ld failed but the call went on", f.at);
        if (f.kind == Fault::Interrupt && f.at <= h.interruptChecks)
            fail("interrupt at check %ld ignored", f.at);
    } else if (f.kind == Fault::Interrupt && h.interruptChecks == f.at) {
        // Interrupted after iteration T: silent, nothing after it.
        if (T != f.at)
            fail("interrupt at check %ld but stress[%d] written", f.at, T);
        if (h.svdCalls != done)
            fail("interrupted: %zu decompositions in %d iterations", h.svdCalls, T);
    } else {
        // A decomposition of iteration T + 1 failed: in LAPACK, or before it
        // for a matrix with an infinity or a NaN (status -5, argument A),
        // which never reaches LAPACK.
        if (h.interruptChecks != T)
            fail("SVD failure: %ld interrupt checks after %d iterations",
                 h.interruptChecks, T);
        int code;
        if (f.kind == Fault::Svd && static_cast<long>(h.svdCalls) == f.at) {
            code = f.code;
        } else {
            const std::size_t at = h.console.rfind("Error (SVD) code ");
            if (at == std::string::npos)
                fail("call ended in iteration %d without a reason: \"%s\"",
                     T + 1, h.console.c_str());
            code = std::atoi(h.console.c_str() + at + 17);
            if (code == 0)
                fail("SVD error line with code 0");
        }
        const std::size_t first = code == kNonFiniteStatus ? done : done + 1;
        if (h.svdCalls < first || h.svdCalls >= first + perIter)
            fail("SVD failure (code %d) in iteration %d after %zu LAPACK calls",
                 code, T + 1, h.svdCalls);
        want += format("Error (SVD) code %d \n", code);
    }
    if (h.console != want)
        fail("console\n\"%s\"\nexpected\n\"%s\"", h.console.c_str(), want.c_str());
    return T;
}

} // namespace fuzz

#endif
