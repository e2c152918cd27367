// Helpers shared by the native tests: host vectors of exact length, bitwise
// comparison, and the fixture every test runs in.
#ifndef TAVREX_TEST_SUPPORT_H
#define TAVREX_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <gtest/gtest.h>
#include "host_stub.h"

inline std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A NaN no arithmetic produces: an entry holding it was never written.
inline double sentinel()
{
    const std::uint64_t b = 0x7ff80000dead5e11ULL;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A vector the way the host hands it over: one heap block of exactly the
// length the routine is entitled to, so AddressSanitizer reports any access
// past its end (also for length 0). Copies are deep.
class HostVec {
public:
    explicit HostVec(long length = 0, double fill = sentinel())
        : n_(length > 0 ? static_cast<std::size_t>(length) : 0),
          v_(new double[n_])
    {
        for (std::size_t e = 0; e < n_; e++)
            v_[e] = fill;
    }
    HostVec(std::initializer_list<double> values) : HostVec(static_cast<long>(values.size()))
    {
        std::size_t e = 0;
        for (double x : values)
            v_[e++] = x;
    }
    HostVec(const HostVec& o) : HostVec(static_cast<long>(o.n_))
    {
        for (std::size_t e = 0; e < n_; e++)
            v_[e] = o.v_[e];
    }
    HostVec& operator=(const HostVec& o)
    {
        HostVec c(o);
        std::swap(n_, c.n_);
        std::swap(v_, c.v_);
        return *this;
    }

    double* data() { return v_.get(); }
    const double* data() const { return v_.get(); }
    std::size_t size() const { return n_; }
    double& operator[](std::size_t e) { return v_[e]; }
    double operator[](std::size_t e) const { return v_[e]; }

private:
    std::size_t n_;
    std::unique_ptr<double[]> v_;
};

// Bitwise equality of two doubles, reported in hexadecimal floating point.
inline ::testing::AssertionResult sameBits(double got, double want)
{
    if (bitsOf(got) == bitsOf(want))
        return ::testing::AssertionSuccess();
    char msg[128];
    std::snprintf(msg, sizeof msg, "got %a (%.17g), want %a (%.17g)", got, got,
                  want, want);
    return ::testing::AssertionFailure() << msg;
}

// Bitwise equality of two vectors over entries [from, to).
inline ::testing::AssertionResult sameBits(const HostVec& got,
                                           const HostVec& want,
                                           std::size_t from = 0,
                                           std::size_t to = SIZE_MAX)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << "lengths " << got.size() << " and " << want.size();
    if (to > got.size())
        to = got.size();
    for (std::size_t e = from; e < to; e++) {
        ::testing::AssertionResult r = sameBits(got[e], want[e]);
        if (!r)
            return r << " at entry " << e;
    }
    return ::testing::AssertionSuccess();
}

// Entries [from, to) still hold the sentinel.
inline ::testing::AssertionResult untouched(const HostVec& v,
                                            std::size_t from = 0,
                                            std::size_t to = SIZE_MAX)
{
    return sameBits(v, HostVec(static_cast<long>(v.size())), from, to);
}

// Every test starts from a fresh stub and ends with a leak check, so a
// block the library forgot to free fails the test that lost it. (LeakSanitizer
// reports it again, with its allocation stack, when the program ends.)
class NativeTest : public ::testing::Test {
protected:
    void SetUp() override { stub::reset(); }
    void TearDown() override
    {
        EXPECT_EQ(stub::liveBlocks(), 0) << "workspace blocks not freed";
    }
};

#endif
