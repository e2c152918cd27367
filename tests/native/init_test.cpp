// R_init_Tavrex, called directly: the three registration calls, in order.
#include "support.h"

void R_init_Tavrex(DllInfo* dll);  // C++ linkage, as in the library

using InitTest = NativeTest;

TEST_F(InitTest, RegistersNothingAndSwitchesToRegisteredLookup)
{
    DllInfo* dll = reinterpret_cast<DllInfo*>(0x5eed);  // never dereferenced
    R_init_Tavrex(dll);

    const std::vector<stub::Registration> calls = stub::registrations();
    // Fatal on a mismatch, because the checks below index calls 0 to 2.
    ASSERT_EQ(calls.size(), 3u);

    EXPECT_EQ(calls[0].kind, stub::Registration::RegisterRoutines);
    EXPECT_EQ(calls[0].dll, dll);
    // Null tables mean that no routine is registered.
    for (const void* table : calls[0].tables)
        EXPECT_EQ(table, nullptr);

    EXPECT_EQ(calls[1].kind, stub::Registration::UseDynamicSymbols);
    EXPECT_EQ(calls[1].dll, dll);
    // FALSE stops R from searching the library for names that aren't registered.
    EXPECT_EQ(calls[1].value, FALSE);

    EXPECT_EQ(calls[2].kind, stub::Registration::ForceSymbols);
    EXPECT_EQ(calls[2].dll, dll);
    // TRUE makes R refuse routines named by character strings.
    EXPECT_EQ(calls[2].value, TRUE);

    EXPECT_EQ(stub::console(), "");
}
