// Fuzz target: bidist. Checks: nothing written for n <= 1; otherwise every
// entry off the diagonal written, the diagonal never, the lower triangle a
// bitwise copy of the upper; no allocation; and the distances of the objects
// taken in reverse order are the same matrix reversed, bit for bit (the
// formula is symmetric in the two boxes of a pair; NaNs may differ in sign).
#include "evaluator_inputs.h"
#include "host_stub.h"
#include "host/exports.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const BoxInput in = BoxInput::read(r, false);
    const int n = in.n, p = in.p;
    auto pn = arg(n), pp = arg(p);

    stub::reset();
    Vec lower(sq(n)), upper(sq(n));
    bidist(in.X.data(), in.h.data(), lower.data(), upper.data(), pn.get(), pp.get());
    checkNoAllocation("bidist");
    checkDistances("lowerDist", lower, n, n >= 2);
    checkDistances("upperDist", upper, n, n >= 2);

    Vec X(in.X), h(in.h);
    for (int k = 0; k < p; k++)
        for (int i = 0; i < n; i++) {
            X[i + k * n] = in.X[(n - 1 - i) + k * n];
            h[i + k * n] = in.h[(n - 1 - i) + k * n];
        }
    Vec rlower(sq(n)), rupper(sq(n));
    bidist(X.data(), h.data(), rlower.data(), rupper.data(), pn.get(), pp.get());
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const int e = i + j * n, re = (n - 1 - i) + (n - 1 - j) * n;
            if (!sameValue(lower[e], rlower[re]) || !sameValue(upper[e], rupper[re]))
                fail("bidist of the reversed objects differs at [%d,%d]", i, j);
        }
    stub::reset();
    return 0;
}
