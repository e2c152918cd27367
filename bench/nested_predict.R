## predict() of a nested fit: the engine's placement of each new object
## against the placement it replaced (R's optim(), BFGS over the centre and
## the square roots of the increments, from the same four centre starts),
## side by side on the same new objects: the ratio of the placed stress
## (engine over R; <= 1 is no worse), and CPU milliseconds per new object.
## Cases: the bundled computers data (19 vendors: 14 fitted, the other 5
## placed from their micro-data, and the 14 fitted ones placed again), and
## generated histogram tables (groups of micro-data around a true
## configuration: n fitted groups, 20 new ones from the same generator).
## Boxes and spheres, 2-D, three levels; one thread.
##   make -C bench nested_predict, or from bench/:
##   R_LIBS=<library> Rscript nested_predict.R   (writes nested_predict.md)
suppressMessages(library(Tavrex))
options(Tavrex.threads = 1L)
load <- function() paste(readLines("/proc/loadavg"), collapse = " ")
cpu <- function(expr)
{
    t <- system.time(v <- expr())
    list(value = v, cpu = unname(t[["user.self"]] + t[["sys.self"]]))
}

## The placement predict() made before the engine took it: the same
## objective (newNestedStress()), the same starts, optim()'s BFGS.
predictR <- function(fit, lower, upper)
{
    n <- fit$nobj
    K <- fit$nlevel
    sphere <- fit$model == "sphere"
    X <- unname(as.matrix(fit$conf))
    p <- ncol(X)
    size <- lapply(seq_len(K), function(k)
        if (sphere) unname(fit$radius[, k])
        else matrix(fit$halfwidth[, , k], n, p))
    lw <- fit$levels$weight
    msz <- if (sphere) 1L else p
    vapply(seq_len(nrow(lower[[1L]])), function(i) {
        l <- lapply(lower, function(M) M[i, ])
        u <- lapply(upper, function(M) M[i, ])
        w <- lapply(l, function(x) (!is.na(x)) * 1)
        l <- lapply(l, function(x) ifelse(is.na(x), 0, x))
        u <- lapply(u, function(x) ifelse(is.na(x), 0, x))
        on <- w[[K]] > 0
        s0 <- vapply(seq_len(K), function(k) {
            half <- ((u[[k]] - l[[k]]) / 2)[w[[k]] > 0]
            fs <- if (sphere) size[[k]] else rowMeans(size[[k]])
            s <- if (sphere) mean(half - fs[w[[k]] > 0])
                 else mean(half / Tavrex:::meanL1Norm(p) - fs[w[[k]] > 0])
            max(s, 0.01 * mean(half), 1e-10)
        }, numeric(1))
        root0 <- rep(sqrt(pmax(diff(c(0, cummax(s0))), 1e-10)), each = msz)
        best <- Inf
        for (c0 in Tavrex:::predictStarts(X[on, , drop = FALSE], l[[K]][on],
                                          u[[K]][on])) {
            o <- stats::optim(c(c0, root0), Tavrex:::newNestedStress,
                              function(v, ...) Tavrex:::newNestedStress(
                                  v, ..., grad = TRUE),
                              X, size, l, u, w, lw, sphere, method = "BFGS",
                              control = list(maxit = 2000, reltol = 1e-16))
            best <- min(best, o$value)
        }
        norm <- sum(vapply(seq_len(K), function(k)
            lw[k] * sum(w[[k]] * (l[[k]]^2 + u[[k]]^2)), numeric(1)))
        best / norm
    }, numeric(1))
}

## Each fitted object's normalized stress, from its row of d (its own
## pair missing), at its fitted shape.
atFitted <- function(fit, d)
{
    K <- fit$nlevel
    sphere <- fit$model == "sphere"
    X <- unname(as.matrix(fit$conf))
    size <- lapply(seq_len(K), function(k)
        if (sphere) unname(fit$radius[, k]) else unname(fit$halfwidth[, , k]))
    lw <- fit$levels$weight
    vapply(seq_len(fit$nobj), function(i) {
        w <- lapply(d$lower, function(M) (!is.na(M[i, ])) * 1)
        l <- lapply(d$lower, function(M) ifelse(is.na(M[i, ]), 0, M[i, ]))
        u <- lapply(d$upper, function(M) ifelse(is.na(M[i, ]), 0, M[i, ]))
        s <- if (sphere) fit$radius[i, ] else t(fit$halfwidth[i, , ])
        inc <- if (sphere) diff(c(0, s)) else c(t(apply(rbind(0, s), 2L, diff)))
        f <- Tavrex:::newNestedStress(c(X[i, ], sqrt(pmax(inc, 0))), X, size,
                                      l, u, w, lw, sphere)
        f / sum(vapply(seq_len(K), function(k)
            lw[k] * sum(w[[k]] * (l[[k]]^2 + u[[k]]^2)), numeric(1)))
    }, numeric(1))
}

## Groups of micro-data: G groups in q = 3 variables, each a normal cloud
## around a centre of a true 2-D configuration (a random linear map to the
## variables), with its own spread.
microGroups <- function(G, seed, prefix = "g")
{
    set.seed(seed)
    Z <- matrix(rnorm(2 * G), G, 2)
    A <- matrix(rnorm(6), 2, 3)
    rows <- lapply(seq_len(G), function(g) {
        k <- sample(15:40, 1L)
        sd <- runif(3, 0.1, 0.5)
        x <- matrix(rnorm(3 * k, sd = rep(sd, each = k)), k, 3) +
            rep(Z[g, ] %*% A, each = k)
        data.frame(group = sprintf("%s%03d", prefix, g), x)
    })
    do.call(rbind, rows)
}

cases <- list()
comp <- Tavrex::computers
held <- c("CDC", "DEC", "HP", "NCR", "SPERRY")
for (model in c("box", "sphere")) {
    cases[[length(cases) + 1L]] <- list(
        name = sprintf("computers, 5 vendors held out (%s)", model),
        fitdata = comp[!comp$vendor %in% held, ],
        newdata = comp[comp$vendor %in% held, ], group = "vendor",
        model = model)
    cases[[length(cases) + 1L]] <- list(
        name = sprintf("computers, the 14 fitted vendors again (%s)", model),
        fitdata = comp[!comp$vendor %in% held, ],
        newdata = droplevels(comp[!comp$vendor %in% held, ]),
        group = "vendor", model = model)
}
for (n in c(30L, 100L)) for (model in c("box", "sphere")) {
    all <- microGroups(n + 20L, seed = n)
    ids <- unique(all$group)
    cases[[length(cases) + 1L]] <- list(
        name = sprintf("generated, %d groups, 20 new (%s)", n, model),
        fitdata = all[all$group %in% ids[seq_len(n)], ],
        newdata = all[!all$group %in% ids[seq_len(n)], ], group = "group",
        model = model)
}

loadStart <- load()
rows <- list()
ratios <- list()
for (cs in cases) {
    h <- suppressMessages(hdiss(cs$fitdata, group = cs$group,
                                coverage = c(0.5, 0.8, 1)))
    set.seed(1)
    fit <- suppressMessages(imds(h, model = cs$model))
    d <- suppressMessages(Tavrex:::nestedNewDiss(fit, cs$newdata))
    m <- nrow(d$lower[[1L]])
    again <- identical(rownames(d$lower[[1L]]), rownames(fit$conf))
    if (again)  # a fitted object's pair with itself is not in the fit
        d <- lapply(d, function(x) lapply(x, function(M) {
            diag(M) <- NA
            M
        }))
    r <- cpu(function() predictR(fit, d$lower, d$upper))
    e <- cpu(function() suppressMessages(
        predict(fit, d$lower, d$upper))$stress.norm)
    ratio <- e$value / r$value
    ## the fitted objects placed again: their stress at the fitted shapes
    atFit <- if (again) atFitted(fit, d) else NA
    ratios[[cs$name]] <- ratio
    rows[[length(rows) + 1L]] <- data.frame(
        case = cs$name, n = fit$nobj, new = m,
        ratio_min = min(ratio), ratio_median = stats::median(ratio),
        ratio_max = max(ratio), worse = sum(ratio > 1 + 1e-6),
        R_ms = 1000 * r$cpu / m, engine_ms = 1000 * e$cpu / m,
        speedup = r$cpu / e$cpu,
        fitted_max = if (again) max(e$value / atFit) else NA_real_)
    cat(cs$name, ": ratio ", format(range(ratio), digits = 4), ", ",
        format(1000 * e$cpu / m, digits = 3), " ms against ",
        format(1000 * r$cpu / m, digits = 3), " ms per object\n", sep = "")
}
## 200 new groups placed in a fit of 100 (boxes), on 1 and 3 threads: the
## objects go to the threads one at a time, each alone; the same bits
all <- microGroups(300L, seed = 5L)
ids <- unique(all$group)
h <- suppressMessages(hdiss(all[all$group %in% ids[1:100], ], group = "group",
                            coverage = c(0.5, 0.8, 1)))
set.seed(1)
fit <- suppressMessages(imds(h))
new <- all[!all$group %in% ids[1:100], ]
threadRows <- lapply(c(1L, 3L), function(th) {
    options(Tavrex.threads = th)
    t <- system.time(p <- suppressMessages(predict(fit, newdata = new)))
    list(p = p, row = data.frame(threads = th, objects = nrow(p$conf),
                                 cpu_s = t[["user.self"]] + t[["sys.self"]],
                                 elapsed_s = t[["elapsed"]]))
})
options(Tavrex.threads = 1L)
threadTab <- do.call(rbind, lapply(threadRows, `[[`, "row"))
threadSame <- identical(threadRows[[1L]]$p, threadRows[[2L]]$p)

loadEnd <- load()
tab <- do.call(rbind, rows)
allRatios <- unlist(ratios)

out <- c("# predict() of a nested fit: the engine against R's optim()", "",
         paste0("Stamp: ", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                ", commit ", system("git rev-parse --short HEAD", intern = TRUE),
                ", ", parallel::detectCores(), " cores, threads 1; load at start ", loadStart, ", at end ", loadEnd),
         "",
         paste("Each new object placed by the engine (L-BFGS over bounded",
               "increments and over their roots from 4 + p centre starts,",
               "then its sizes reshaped while that lowers the stress, each",
               "fit to a relative decrease of 1e-10, the best finished to",
               "1e-15) and by",
               "the R placement it replaced (optim()'s BFGS over the centre",
               "and the roots of the increments from the first four of those",
               "starts), side by side in one run. ratio = the engine's",
               "normalized stress over R's, per new object (<= 1: no worse);",
               "worse = objects with ratio > 1 + 1e-6. CPU milliseconds per",
               "new object (user + system). fitted_max: for the fitted",
               "objects placed again (each one's pair with itself left out),",
               "the largest ratio of the engine's stress to the stress at",
               "the object's fitted shape (<= 1: the placement is at least",
               "as good as the fit's own shape). Three levels (50%, 80%,",
               "100%), 2-D, default fits."), "",
         knitr::kable(tab, digits = c(0, 0, 0, 6, 6, 6, 0, 1, 3, 0, 6)), "",
         sprintf(paste("Over all %d new objects: ratio quantiles (0, 0.1, 0.5,",
                       "0.9, 1) %s; %d worse than R by more than 1e-6."),
                 length(allRatios), paste(format(stats::quantile(
                     allRatios, c(0, 0.1, 0.5, 0.9, 1)), digits = 7),
                     collapse = ", "), sum(allRatios > 1 + 1e-6)), "",
         paste("200 new groups placed in a default box fit of 100 generated",
               "groups (three levels), from their micro-data, on 1 and 3",
               "threads; the results identical:", threadSame), "",
         knitr::kable(threadTab, digits = c(0, 0, 3, 3)))
writeLines(out, "nested_predict.md")
cat(out, sep = "\n")
