// Fuzz target: boxgrad. Checks: nothing written for n <= 0 or p <= 0, all
// +0 for n = 1, every entry written otherwise; exactly one calloc (its two
// distance matrices), freed; with that calloc failing, the fallback gives
// the same gradient bit for bit; the diagonal of the dissimilarities is
// never read.
#include "evaluator_inputs.h"
#include "host_stub.h"
#include "host/exports.h"

using namespace fuzz;

static Vec gradient(const BoxInput& in, const Vec& lowerDiss, const Vec& upperDiss,
                    long failCalloc)
{
    auto pn = arg(in.n), pp = arg(in.p);
    Vec grad(2 * prod(in.n, in.p));
    stub::reset();
    stub::failCallocAt(failCalloc);
    boxgrad(grad.data(), in.X.data(), in.h.data(), lowerDiss.data(),
            upperDiss.data(), pn.get(), pp.get());
    const std::size_t calls = stub::callocRequests().size();
    const std::size_t want = in.n >= 1 && in.p >= 1 ? 1 : 0;
    if (calls != want)
        fail("boxgrad: %zu calloc calls, expected %zu", calls, want);
    if (stub::liveBlocks() != 0)
        fail("boxgrad left %ld blocks allocated", stub::liveBlocks());
    stub::reset();
    return grad;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const BoxInput in = BoxInput::read(r, true);
    const int n = in.n;

    const Vec grad = gradient(in, in.lowerDiss, in.upperDiss, 0);
    checkAll("grad", grad, n >= 1 && in.p >= 1);
    if (n == 1)
        for (std::size_t e = 0; e < grad.size(); e++)
            if (!sameBits(grad[e], 0.0))
                fail("boxgrad for n = 1: grad[%zu] = %a", e, grad[e]);

    if (!gradient(in, in.lowerDiss, in.upperDiss, 1).sameBitsAs(grad))
        fail("boxgrad without its work matrices differs");
    if (!gradient(in, otherDiagonal(in.lowerDiss, n, NAN),
                  otherDiagonal(in.upperDiss, n, -3e5), 0).sameBitsAs(grad))
        fail("boxgrad reads the diagonal of the dissimilarities");
    return 0;
}
