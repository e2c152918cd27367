# Several sources weighed against each other, and objects a source lacks.

# Ten objects seen by two sources that disagree (b's configuration is a's
# sheared), with noise: a fit must compromise, and the weights say how.
two_sources <- function() {
    set.seed(1)
    X <- matrix(rnorm(20), 10, dimnames = list(paste0("o", 1:10), NULL))
    H <- matrix(runif(20, 0.05, 0.2), 10)
    noisy <- function(d, seed) {
        set.seed(seed)
        f <- matrix(runif(100, 0.8, 1.2), 10)
        f <- (f + t(f)) / 2
        list(lower = d$lower * f, upper = d$upper * f)
    }
    list(a = noisy(box_dist(X, H), 5),
         b = noisy(box_dist(X %*% matrix(c(1, 0.3, -0.4, 1), 2), H), 6))
}

# The stress of a fit of several sources recomputed from its parts: each
# source's weighted squared residuals of its view, over the weighted
# squares of its dissimilarities.
stress_parts <- function(fit) {
    up <- upper.tri(diag(fit$nobj))
    vapply(fit$sources, function(s) {
        w <- if (is.null(s$weights)) 1 else s$weights[up]
        c(raw = sum(w * ((s$lowerDiss[up] - s$lowerDist[up])^2 +
                         (s$upperDiss[up] - s$upperDist[up])^2)),
          eta = sum(w * (s$lowerDiss[up]^2 + s$upperDiss[up]^2)))
    }, numeric(2))
}

test_that("a source given more weight counts more, by the documented stress", {
    src <- two_sources()
    even <- imds(src, constraint = "identity")
    cases <- list(
        list(name = "source weights", weights = c(1, 10)),
        list(name = "pair weights", weights = list(matrix(2, 10, 10),
                                                   matrix(20, 10, 10))))
    fits <- lapply(cases, function(cs)
        imds(src, constraint = "identity", weights = cs$weights))
    for (i in seq_along(cases)) {
        f <- fits[[i]]
        info <- cases[[i]]$name
        # b fitted closer, a further, than with even weights
        expect_lt(f$stress.source$stress.norm[2],
                  0.9 * even$stress.source$stress.norm[2], label = info)
        expect_gt(f$stress.source$stress.norm[1],
                  1.1 * even$stress.source$stress.norm[1], label = info)
        # one mean for all the sources' pair weights: 2/11 and 20/11
        expect_equal(f$sources$b$weights[1, 2], 20 / 11, info = info)
        expect_equal(f$sources$a$weights[1, 2], 2 / 11, info = info)
        # the stress is the weighted sum over the sources, normalised by
        # their weighted sums of squares
        parts <- stress_parts(f)
        expect_equal(f$stress.norm, sum(parts["raw", ]) / sum(parts["eta", ]),
                     tolerance = 1e-10, info = info)
        expect_equal(f$stress.source$stress.norm,
                     unname(parts["raw", ] / parts["eta", ]),
                     tolerance = 1e-10, info = info)
    }
    # the two ways of weighing the sources are the same fit
    expect_equal(fits[[1]]$conf, fits[[2]]$conf, tolerance = 1e-10)
    # one factor on every source's weights changes nothing
    same <- imds(src, constraint = "identity", weights = c(3, 3))
    expect_equal(same$conf, even$conf, tolerance = 1e-10)
    expect_equal(same$stress.norm, even$stress.norm, tolerance = 1e-12)
})

test_that("the sources share one scale: common units cancel, a source in other units is said", {
    src <- two_sources()
    fit <- imds(src)
    # every source in other units alike: the same fit in those units
    big <- lapply(src, lapply, `*`, 1000)
    fbig <- imds(big)
    expect_equal(fbig$stress.norm, fit$stress.norm, tolerance = 1e-6)
    # (the same minimum up to the stopping rule, which other rounding
    # paths, as valgrind's arithmetic, reach a little apart)
    expect_equal(fbig$conf / 1000, fit$conf, tolerance = 1e-3)
    expect_equal(fbig$cweights, fit$cweights, tolerance = 1e-3)
    # one source alone in other units barely counts, and the fit says so
    mixed <- src
    mixed$b <- lapply(src$b, `*`, 1e-3)
    expect_message(fm <- imds(mixed),
                   "source 'b' has dissimilarities about 0.001[0-9]* times the others' .*barely enters the fit")
    expect_lt(fm$stress.source$share[2], 1e-3)
    # weighed up by the inverse square of its units it counts as before
    expect_no_message(fw <- imds(mixed, weights = c(1, 1e6)),
                      class = "tavrex_sources_message")
    expect_equal(fw$stress.source$stress.norm, fit$stress.source$stress.norm,
                 tolerance = 1e-3)
})

# Twelve objects in two dimensions seen by two sources, each weighing one
# dimension much more; source b lacks o11 and o12 (every pair missing).
lacking_fixture <- function(noise = 0, w = 0.2, seed = 3) {
    set.seed(seed)
    n <- 12
    X <- matrix(rnorm(2 * n), n, 2, dimnames = list(paste0("o", 1:n), NULL))
    H <- matrix(runif(2 * n, 0.05, 0.3), n, 2)
    Wt <- rbind(c(1, w), c(w, 1))
    src <- lapply(1:2, function(k) {
        d <- box_dist(sweep(X, 2, Wt[k, ], "*"), sweep(H, 2, Wt[k, ], "*"))
        f <- matrix(runif(n * n, 1 - noise, 1 + noise), n)
        f <- (f + t(f)) / 2
        list(lower = d$lower * f, upper = d$upper * f)
    })
    names(src) <- c("a", "b")
    for (b in c("lower", "upper")) {
        src$b[[b]][11:12, ] <- src$b[[b]][, 11:12] <- NA
        diag(src$b[[b]]) <- 0
    }
    list(src = src, X = X, weights = Wt)
}

test_that("objects a source lacks are placed by the others and marked in its view", {
    fx <- lacking_fixture()
    msgs <- character(0)
    fit <- withCallingHandlers(imds(fx$src), message = function(m) {
        msgs <<- c(msgs, conditionMessage(m))
        invokeRestart("muffleMessage")
    })
    expect_true(any(grepl(paste0("source 'b' lacks object\\(s\\) 'o11', 'o12' ",
                                 "\\(no pair with a known dissimilarity\\)"),
                          msgs)))
    # weights of 0.2 and 1 place them well: nothing more is said
    expect_false(any(grepl("poorly determined", msgs)))
    expect_lt(fit$stress.norm, 1e-8)
    # the known configuration is recovered: the common space is X up to a
    # turn and the identification of the weights, so each source's view
    # reproduces its distances, o11 and o12 included in a's
    a <- fit$sources$a
    expect_lt(max(abs(a$upperDist - fx$src$a$upper)), 1e-4)
    expect_lt(max(abs(a$lowerDist - fx$src$a$lower)), 1e-4)
    b <- fit$sources$b
    known <- !is.na(fx$src$b$upper)
    expect_lt(max(abs(b$upperDist[known] - fx$src$b$upper[known])), 1e-4)
    # o11 and o12 in b's view are where b's view of the true configuration
    # puts them: their centres' distances to the others
    expect_equal(as.matrix(dist(b$conf))[11:12, ],
                 unname(as.matrix(dist(sweep(fx$X, 2, fx$weights[2, ],
                                             "*"))))[11:12, ],
                 tolerance = 1e-4, ignore_attr = TRUE)
    expect_identical(b$measured, setNames(rep(c(TRUE, FALSE), c(10, 2)),
                                          paste0("o", 1:12)))
    expect_true(all(a$measured))
    expect_identical(imds_source(fit, "b")$measured, b$measured)
})

test_that("a source's view draws the objects it lacks as dashed grey outlines, said in a legend", {
    fit <- suppressMessages(imds(lacking_fixture()$src))
    calls <- plotCalls(plot(imds_source(fit, "b")))
    r <- plotArgs(calls, "C_rect")[[1L]]
    # rect's arguments: xleft, ybottom, xright, ytop, col, border, lty, lwd
    lty <- rep_len(r[[7L]], 12L)
    expect_identical(as.integer(lty), rep(c(1L, 2L), c(10, 2)))
    expect_true(all(is.na(rep_len(r[[5L]], 12L)[11:12])))
    expect_true("not measured in this source (2)" %in% plotStrings(calls))
    # a source that measures every object draws none so
    calls <- plotCalls(plot(imds_source(fit, "a")))
    expect_false(any(grepl("not measured", plotStrings(calls))))
})

test_that("a lacking object placed along a dimension its sources hardly see is said", {
    fx <- lacking_fixture(noise = 0.3, w = 0.03, seed = 1)
    expect_message(imds(fx$src),
                   "lack 'o11' \\(D[12]\\), 'o12' \\(D[12]\\): along it these objects are placed by sources that weigh it at most 0.0[0-9]+ of the largest weight, so their coordinates there are poorly determined")
})
