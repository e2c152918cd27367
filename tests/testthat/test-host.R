test_that("the library loads with dynamic lookup and nothing registered", {
    dll <- getLoadedDLLs()[["Tavrex"]]
    expect_true(dll[["dynamicLookup"]])
    routines <- getDLLRegisteredRoutines("Tavrex")
    expect_named(routines, c(".C", ".Call", ".Fortran", ".External"))
    expect_equal(unname(lengths(routines)), c(0L, 0L, 0L, 0L))
})

test_that("the initialisation routine is exported only under its mangled name", {
    expect_false(is.loaded("R_init_Tavrex", PACKAGE = "Tavrex"))
    expect_true(is.loaded("_Z13R_init_TavrexP8_DllInfo", PACKAGE = "Tavrex"))
    for (name in c("mmSph", "mmBox", "bidist", "boxobj", "boxgrad", "sphgrad"))
        expect_true(is.loaded(name, PACKAGE = "Tavrex"), label = name)
})

test_that("each routine can be called by its name", {
    X <- c(0, 5)
    h <- c(1, 1)
    lD <- symmetric(2, 2)
    uD <- symmetric(2, 8)
    expect_equal(native_bidist(X, h)$upperDist[2], 7)
    expect_equal(native_boxobj(X, h, lD, uD), 2)
    expect_length(native_boxgrad(X, h, lD, uD), 4)
    expect_length(native_sphgrad(X, h, lD, uD), 4)
    expect_equal(native_mmsph(X, h, lD, uD, maxIter = 0L)$stress, 2)
    expect_equal(native_mmbox(X, h, lD, uD, maxIter = 0L)$stress, 2)
})
