# Progress of the long loops through progressr: the steps each tool
# signals, one bar per call, nothing shown unless a handler listens, and
# the same results with progress or without it.

progress_fits <- function()
{
    d <- oils_idiss()
    list(d = d,
         sphere = imds(d, model = "sphere", method = "bfgs"),
         major = imds(d, model = "sphere", method = "majorization",
                      nstart = 2))
}

# Each case: the call (a function of the fixtures), the steps it signals
# and the name of its pieces.
progress_cases <- list(
    list(run = function(f) imds_permtest(f$sphere, nrep = 5),
         steps = 5L, what = "permutation"),
    # refits of two starts each: their starts signal no bar of their own
    list(run = function(f) imds_permtest(f$major, nrep = 3, nstart = 2),
         steps = 3L, what = "permutation"),
    list(run = function(f) imds_jackknife(f$sphere),
         steps = 8L, what = "leave-one-out fit"),
    list(run = function(f) imds_randomstress(6, ndim = 1, model = "sphere",
                                             nrep = 4, method = "bfgs"),
         steps = 4L, what = "data set"),
    list(run = function(f) imds_scree(f$d, ndim = 1:3, model = "sphere",
                                      method = "bfgs"),
         steps = 3L, what = "fit"),
    list(run = function(f) imds(f$d, model = "box", method = "majorization",
                                nstart = 4),
         steps = 4L, what = "start"))

test_that("each tool signals one step per piece of its loop, in one bar", {
    skip_if_not_installed("progressr")
    f <- progress_fits()
    for (case in progress_cases) {
        set.seed(3)
        expect_identical(signalled(case$run(f))$events,
                         steps_in_order(case$steps, case$what))
    }
    # a handler chosen by the user reports each of them
    set.seed(3)
    expect_identical(with_steps(imds_permtest(f$sphere, nrep = 3))$updates,
                     sprintf("%d/3 permutation %d of 3", 1:3, 1:3))
    # a single start or a single refit has nothing to count
    expect_identical(signalled(imds(f$d, model = "sphere",
                                    method = "bfgs"))$events, character(0))
    set.seed(1)
    expect_identical(signalled(imds_permtest(f$sphere, nrep = 1))$events,
                     character(0))
})

test_that("results and the caller's random numbers are the same with progress shown", {
    skip_if_not_installed("progressr")
    f <- progress_fits()
    for (case in progress_cases) {
        set.seed(7)
        quiet <- case$run(f)
        after <- .Random.seed
        set.seed(7)
        shown <- with_steps(case$run(f))$value
        expect_identical(.Random.seed, after)
        quiet$call <- shown$call <- NULL
        expect_identical(shown, quiet)
    }
})

test_that("with verbose = FALSE nothing is printed, even with progress enabled", {
    skip_if_not_installed("progressr")
    f <- progress_fits()
    expect_false(interactive())
    for (case in progress_cases) {
        # progressr's default outside a session: the steps are not signalled
        expect_silent(case$run(f))
        # enabled, but with no handler listening, nothing shows either
        withr::with_options(list(progressr.enable = TRUE),
                            expect_silent(case$run(f)))
    }
})

test_that("progressSteps() counts any order, ends with its caller, and is void inside counted work", {
    skip_if_not_installed("progressr")
    progressSteps <- Tavrex:::progressSteps
    # pieces done out of order, by index or without one
    loop <- function() {
        step <- progressSteps(3, "chunk")
        step(3L)
        step()
        step(1L)
        "done"
    }
    got <- signalled(loop())
    expect_identical(got$value, "done")
    expect_identical(got$events, c("initiate 3", "update chunk 3 of 3",
                                   "update chunk", "update chunk 1 of 3",
                                   "finish"))
    # a loop stopped by an error after two of five steps still ends
    broken <- function() {
        step <- progressSteps(5, "chunk")
        step(1L)
        step(2L)
        stop("stopped here")
    }
    events <- NULL
    expect_error(events <- signalled(tryCatch(broken(), error = function(e)
        NULL))$events, NA)
    expect_identical(events, c("initiate 5", "update chunk 1 of 5",
                               "update chunk 2 of 5", "finish"))
    # inside work a judging tool already counts, and for one piece: void
    withr::with_options(list(Tavrex.inner = TRUE),
                        expect_identical(signalled(loop())$events,
                                         character(0)))
    one <- function() {
        step <- progressSteps(1, "chunk")
        step(1L)
    }
    expect_identical(signalled(one())$events, character(0))
})
