#' Nested interval dissimilarities of histogram-valued data
#'
#' Makes nested interval dissimilarities, K levels of lower and upper
#' dissimilarities per pair with the inner level inside the outer, for
#' [imds()] to fit by nested boxes or spheres. Such data summarise
#' distributions (histogram-valued data) by central intervals at several
#' coverages, such as the central 50%, 80% and 100% of each group's values.
#'
#' @param lower one of
#'   * a list of K matrices or `"dist"` objects of the lower dissimilarities,
#'     inner level first, with `upper` the list of the upper ones; each level
#'     is a pair as [imds()] takes it (`NA` marks a missing pair);
#'   * a data frame of micro-data (one row per observation) with `group`
#'     naming the column of the groups, the objects: per group and numeric
#'     variable the central interval holding the share `coverage` of the
#'     group's values, from the quantiles \eqn{(1 - c)/2} and \eqn{(1 +
#'     c)/2} ([stats::quantile()], type 7; coverage 1 is the range);
#'   * a list of K interval tables, inner level first, each an `"idiss"`
#'     object or a table that [idiss()] reads, with the same objects and
#'     variables.
#' @param upper with a list of lower matrices, the list of upper ones; else
#'   `NULL`.
#' @param group with micro-data, the name (or number) of the column that
#'   holds the groups. Rows whose group is `NA` are left out, with a message.
#' @param coverage with micro-data, the coverages of the levels, increasing,
#'   in (0, 1]. With lists of matrices or tables, the coverages the levels
#'   were made with, one per level, recorded and naming the levels that
#'   have no name (the default then records none).
#' @param scale with micro-data or tables, how the variables are put on a
#'   common scale, as in [idiss()]: the divisor of each variable comes from
#'   the outermost level (its overall range for `"range"`, the standard
#'   deviation of its midpoints for `"sd"`) and divides every level alike, so
#'   that the levels stay nested.
#'
#' @details Levels must be nested: for every pair, the lower dissimilarity of
#'   a level is at least that of the level outside it and its upper
#'   dissimilarity at most that of the level outside it (for tables and
#'   micro-data: every interval inside the one of the level outside it). A
#'   pair (or interval) where this fails is an error naming it, the levels
#'   and the bound; nothing is reordered. A crossing within rounding of the
#'   data's size (64 units in the last place of the largest value, as
#'   between the levels of `hdiss()`'s own output) is no fault: the inner
#'   value is set to the outer one. An `"hdiss"` object given as `lower` is
#'   checked the same way. Micro-data give nested intervals by construction.
#'
#'   The levels are named by the names of the lists given (`list(core =,
#'   all =)`) or of `coverage` (`c(core = 0.5, all = 1)`), else (and a
#'   level left without a name) by their coverages (`"50%"`) or numbers
#'   (`"level 1"`).
#'   A level given as an `"idiss"` object that left out a variable (every
#'   interval the same point at that level) gets the variable back as a
#'   point inside every interval of the nearest level outside it that has
#'   the variable (the middle of their intersection), with a message: the
#'   point's dissimilarities are zero whatever it is, so the level's
#'   dissimilarities are those of the `"idiss"` object. Where the intervals
#'   outside share no point, or no level outside has the variable, it is an
#'   error that asks for the tables themselves.
#'
#'   From tables and micro-data, each object at each level is the box of its
#'   intervals, and the dissimilarities of a level are the smallest and the
#'   largest Euclidean distances between the boxes, as for [idiss()]. A
#'   variable whose outermost intervals are all one and the same point is
#'   left out, with a message. A missing interval (a group with no value of
#'   a variable) is handled as in [idiss()]: the pairs of that object are
#'   taken over the variables both objects have. A group with a single
#'   observation has intervals of zero width at every level.
#'
#' @return An object of class `"hdiss"`: a list with `lower` and `upper`,
#'   lists of the K `n x n` matrices (inner level first, named by the
#'   objects), `labels`, `levels` (the levels' names, such as `"50%"`),
#'   `coverage` (the coverages, or `NULL` when not known), and, from tables
#'   and micro-data, `centre` and `halfwidth` (lists of the K scaled `n x q`
#'   boxes), `units` (the divisor of each variable) and `scale`; from
#'   micro-data also `group` (the column) and `vars` (the variables used).
#'
#' @references P. J. F. Groenen and S. Winsberg (2006). Multidimensional
#'   scaling of histogram dissimilarities. In V. Batagelj et al. (eds.),
#'   *Data Science and Classification*, Springer, 161--170.
#'
#' @seealso [imds()], which fits nested shapes to an `"hdiss"` object;
#'   [idiss()] for one level.
#'
#' @examples
#' # micro-data: the central 50%, 80% and 100% of each species' measures
#' h <- hdiss(iris, group = "Species", coverage = c(0.5, 0.8, 1))
#' h
#' # from lists of matrices, inner level first
#' L1 <- matrix(c(0, 2, 3, 2, 0, 2.5, 3, 2.5, 0), 3)
#' U1 <- L1 + 1
#' diag(U1) <- 0
#' h2 <- hdiss(list(L1, L1 - 0.5 * (L1 > 0)), list(U1, U1 + 0.5 * (U1 > 0)))
#' h2$levels
#' @export
hdiss <- function(lower, upper = NULL, group = NULL,
                  coverage = c(0.5, 0.8, 1), scale = c("range", "sd", "none"))
{
    scale <- checkChoice(scale, c("range", "sd", "none"), "scale")
    if (!is.null(group)) {
        if (!is.null(upper))
            argError("upper", "must be NULL with micro-data and 'group'")
        return(hdissMicro(lower, group, coverage, scale))
    }
    if (is.data.frame(lower))
        argError("group", "is missing: name the column of the groups of the ",
                 "micro-data in 'lower'")
    if (!is.list(lower) || length(lower) == 0L)
        argError("lower", "must be a list of levels (matrices or interval ",
                 "tables), a data frame of micro-data with 'group', or ",
                 "an \"hdiss\" object")
    if (inherits(lower, "hdiss")) {
        checkNestedPairs(lower$lower, lower$upper, lower$labels, lower$levels)
        return(lower)
    }
    ## coverages of levels given ready made: recorded when given
    cov <- if (!missing(coverage)) checkCoverage(coverage, length(lower))
    if (!is.null(upper))
        return(hdissMatrices(lower, upper, cov))
    hdissTables(lower, scale, cov)
}

## The coverages checked, increasing in (0, 1], one per level when `K` is
## given: list(coverage, names), the names those of `coverage` (NULL for
## none).
checkCoverage <- function(coverage, K = NULL)
{
    if (!is.numeric(coverage) || !length(coverage) || anyNA(coverage))
        argError("coverage", "must be numbers in (0, 1]")
    if (!is.null(K) && length(coverage) != K)
        argError("coverage", "must give one coverage per level (", K,
                 "), not ", length(coverage))
    if (any(coverage <= 0 | coverage > 1))
        argError("coverage", "must lie in (0, 1] (not ",
                 format(coverage[coverage <= 0 | coverage > 1][1L]), ")")
    if (is.unsorted(coverage, strictly = TRUE))
        argError("coverage", "must be strictly increasing, the inner level ",
                 "first (not ", paste(format(coverage), collapse = ", "), ")")
    list(coverage = unname(as.double(coverage)), names = names(coverage))
}

## The levels' names: those of the list given (the coverages, say), a
## level without one named "level k", duplicates made unique; without
## names "level 1", "level 2", ...
givenLevelNames <- function(x, K, cov = NULL)
{
    nm <- names(x)
    if (is.null(nm))
        nm <- cov$names
    fill <- levelNames(cov$coverage, K)
    if (is.null(nm))
        return(fill)
    none <- is.na(nm) | !nzchar(nm)
    nm[none] <- fill[none]
    make.unique(nm)
}

## How far two values may cross and still count as nested: rounding of the
## data's own size (hdiss() of hdiss()'s output differs from it by a few
## units of the last place).
nestingTolerance <- function(...)
{
    size <- suppressWarnings(max(abs(unlist(list(...))), na.rm = TRUE))
    if (is.finite(size)) 64 * .Machine$double.eps * size else 0
}

## Levels named by their coverage ("50%") or by number ("level 1").
levelNames <- function(coverage, K)
{
    if (is.null(coverage)) paste("level", seq_len(K))
    else paste0(format(100 * coverage, trim = TRUE, digits = 4), "%")
}

## Runs expr with an error's message prefixed by `where` (the level).
atLevel <- function(expr, where)
    withCallingHandlers(expr, error = function(e)
        stop(paste0(where, ": ", conditionMessage(e)), call. = FALSE))

## From lists of lower and upper matrices, inner level first; `cov` the
## coverages given (checkCoverage()) or NULL.
hdissMatrices <- function(lower, upper, cov = NULL)
{
    if (!is.list(upper) || is.data.frame(upper) ||
        inherits(upper, "dist"))
        argError("upper", "must be a list of matrices, one per level, as ",
                 "'lower'")
    K <- length(lower)
    if (length(upper) != K)
        argError("upper", "must have as many levels as 'lower' (", K,
                 "), not ", length(upper))
    pairs <- lapply(seq_len(K), function(k)
        atLevel(checkDissPair(lower[[k]], upper[[k]], missing = TRUE),
                paste0("level ", k)))
    n <- vapply(pairs, function(p) nrow(p$lower), integer(1))
    if (any(n != n[1L]))
        argError("lower", "must have the same objects at every level (level ",
                 which(n != n[1L])[1L], " has ", n[n != n[1L]][1L],
                 " objects, level 1 has ", n[1L], ")")
    labels <- pairs[[1L]]$labels
    for (k in seq_len(K)[-1L])
        if (pairs[[k]]$named && pairs[[1L]]$named &&
            !identical(pairs[[k]]$labels, labels)) {
            nk <- pairs[[k]]$labels
            if (!setequal(nk, labels) || anyDuplicated(nk))
                nameMismatch("lower", paste("level", k, "object"), nk, labels,
                             "level 1")
            o <- match(labels, nk)
            pairs[[k]]$lower <- pairs[[k]]$lower[o, o]
            pairs[[k]]$upper <- pairs[[k]]$upper[o, o]
        }
    L <- lapply(pairs, function(p) unname(p$lower))
    U <- lapply(pairs, function(p) unname(p$upper))
    names <- givenLevelNames(lower, K, cov)
    nested <- checkNestedPairs(L, U, labels, names)
    newHdiss(nested$lower, nested$upper, labels, cov$coverage, names)
}

## The levels' dissimilarities nested for every pair known at both levels:
## level k's lower at least, and its upper at most, level k + 1's, up to
## rounding of the data's size. The first pair at fault is named with the
## levels and the bound. Returns list(lower, upper) with the crossings
## within rounding closed (the inner value set to the outer one), outer
## levels first, so that the levels given are nested exactly.
checkNestedPairs <- function(L, U, labels, names)
{
    K <- length(L)
    up <- upper.tri(L[[1L]])
    tol <- nestingTolerance(U[[K]])
    for (k in rev(seq_len(K - 1L))) {
        for (b in c("lower", "upper")) {
            inner <- if (b == "lower") L[[k]] else U[[k]]
            outer <- if (b == "lower") L[[k + 1L]] else U[[k + 1L]]
            cross <- !is.na(inner) & !is.na(outer) &
                (if (b == "lower") inner < outer else inner > outer)
            bad <- up & cross & abs(inner - outer) > tol
            close <- cross & abs(inner - outer) <= tol
            if (any(close)) {
                inner[close] <- outer[close]
                if (b == "lower") L[[k]] <- inner else U[[k]] <- inner
            }
            if (any(bad)) {
                w <- which(bad, arr.ind = TRUE)
                w <- w[order(w[, 2L], w[, 1L]), , drop = FALSE][1L, ]
                argError("lower", "has levels that are not nested: for the ",
                         "pair ('", labels[w[1L]], "', '", labels[w[2L]],
                         "') the ", b, " dissimilarity of ", names[k], " (",
                         format(inner[w[1L], w[2L]], digits = 4), ") is ",
                         if (b == "lower") "below" else "above",
                         " that of ", names[k + 1L], " (",
                         format(outer[w[1L], w[2L]], digits = 4), "), ",
                         sum(bad), " pair(s) in all")
            }
        }
    }
    invisible(list(lower = L, upper = U))
}

## From a list of interval tables (or "idiss" objects), inner level first.
hdissTables <- function(tables, scale, cov = NULL)
{
    K <- length(tables)
    b <- lapply(seq_len(K), function(k) atLevel({
        t <- tables[[k]]
        if (inherits(t, "idiss")) {
            u <- t$units
            C <- sweep(t$centre, 2L, u, "*")
            H <- sweep(t$halfwidth, 2L, u, "*")
            list(lo = C - H, hi = C + H, vars = colnames(t$centre))
        } else if (is.data.frame(t) || is.matrix(t)) {
            muffled(intervalTable(t), "tavrex_idiss_message")
        } else argError("lower", "must hold matrices or interval tables, not ",
                        "an object of class '", class(t)[1L], "'")
    }, paste0("level ", k)))
    isIdiss <- vapply(tables, inherits, logical(1), "idiss")
    if (any(isIdiss))
        b <- restoreDropped(b, isIdiss, givenLevelNames(tables, K, cov))
    labels <- rownames(b[[1L]]$lo)
    labels <- objectLabels(labels, nrow(b[[1L]]$lo), "hdiss")
    vars <- b[[1L]]$vars
    if (is.null(vars))
        vars <- paste0("V", seq_len(ncol(b[[1L]]$lo)))
    ## idiss() leaves out a variable whose intervals are all one point, and
    ## keeps no trace of that point: it is put back inside the level outside
    if (any(isIdiss)) {
        all <- unique(unlist(lapply(b, `[[`, "vars")))
        short <- which(vapply(b, function(x) !setequal(x$vars, all), logical(1)))
        if (length(short) && all(isIdiss[short])) {
            k <- short[1L]
            argError("lower", "level ", k, ": its \"idiss\" object lacks ",
                     "variable(s) ", quotedNames(setdiff(all, b[[k]]$vars)),
                     ", which idiss() left out (every interval the same ",
                     "point at that level); give hdiss() the interval tables ",
                     "themselves, so that every level keeps every variable")
        }
    }
    for (k in seq_len(K)) {
        if (!identical(dim(b[[k]]$lo), dim(b[[1L]]$lo)))
            argError("lower", "must have the same objects and variables at ",
                     "every level (level ", k, " is ", nrow(b[[k]]$lo), " x ",
                     ncol(b[[k]]$lo), ", level 1 ", nrow(b[[1L]]$lo), " x ",
                     ncol(b[[1L]]$lo), ")")
        vk <- b[[k]]$vars
        if (!is.null(vk) && !is.null(b[[1L]]$vars) && !identical(vk, vars))
            argError("lower", "must have the same variables at every level ",
                     "(level ", k, " has ", quotedNames(vk), ", level 1 ",
                     quotedNames(vars), ")")
    }
    nestedBoxes(lapply(b, `[[`, "lo"), lapply(b, `[[`, "hi"), labels, vars,
                scale, cov$coverage, givenLevelNames(tables, K, cov))
}

## Levels from "idiss" objects that lack a variable the other levels have:
## idiss() left it out because its intervals were all one and the same
## point. That point's dissimilarities are zero for every pair, whatever
## the point, so any point inside every interval of the nearest level
## outside that has the variable keeps the levels nested and their
## dissimilarities as idiss() gave them: the middle of the intersection of
## those intervals is taken (levels filled from the outside in, so that an
## inner point lies in the outer one), with a message. Where no such level
## exists or the intervals share no point, the level is left as it is (the
## error below names it).
restoreDropped <- function(b, isIdiss, names)
{
    K <- length(b)
    all <- unique(unlist(lapply(b, `[[`, "vars")))
    for (k in rev(seq_len(K))) {
        gone <- setdiff(all, b[[k]]$vars)
        if (!isIdiss[k] || !length(gone))
            next
        for (v in gone) {
            j <- Find(function(j) v %in% b[[j]]$vars,
                      seq_len(K)[seq_len(K) > k])
            if (is.null(j))
                next
            lo <- max(b[[j]]$lo[, v], na.rm = TRUE)
            hi <- min(b[[j]]$hi[, v], na.rm = TRUE)
            tol <- nestingTolerance(b[[j]]$lo[, v], b[[j]]$hi[, v])
            if (!(lo <= hi + tol))
                next
            point <- if (lo <= hi) (lo + hi) / 2 else lo
            b[[k]]$lo <- cbind(b[[k]]$lo, point)
            b[[k]]$hi <- cbind(b[[k]]$hi, point)
            colnames(b[[k]]$lo)[ncol(b[[k]]$lo)] <- v
            colnames(b[[k]]$hi)[ncol(b[[k]]$hi)] <- v
            b[[k]]$vars <- c(b[[k]]$vars, v)
            tavrexMessage(sprintf(paste0(
                "hdiss: %s lacks variable '%s', which idiss() left out (every ",
                "interval the same point): taken as the point %s, inside ",
                "every interval of %s (the dissimilarities do not depend on ",
                "where the point lies)"), names[k], v,
                format(point, digits = 4), names[j]),
                class = "tavrex_hdiss_message")
        }
        ## the variables in the order of a level that has them all
        full <- Find(function(x) setequal(x$vars, all), b)
        if (!is.null(full) && setequal(b[[k]]$vars, all)) {
            o <- match(full$vars, b[[k]]$vars)
            b[[k]]$lo <- b[[k]]$lo[, o, drop = FALSE]
            b[[k]]$hi <- b[[k]]$hi[, o, drop = FALSE]
            b[[k]]$vars <- b[[k]]$vars[o]
        }
    }
    b
}

## From micro-data: per group and numeric variable the central intervals of
## the coverages.
hdissMicro <- function(data, group, coverage, scale)
{
    if (!is.data.frame(data))
        argError("lower", "must be a data frame of micro-data when 'group' ",
                 "is given")
    cov <- checkCoverage(coverage)
    if (!(is.character(group) || is.numeric(group)) || length(group) != 1L ||
        is.na(group))
        argError("group", "must name one column of 'lower'")
    col <- if (is.character(group)) match(group, names(data)) else group
    if (is.na(col) || col < 1L || col > ncol(data))
        argError("group", "names no column of 'lower' (",
                 if (is.character(group)) paste0("'", group, "'")
                 else group, ")")
    if (all(is.na(data[[col]])))
        argError("group", "column '", names(data)[col], "' is all NA")
    ## levels named by the names of the coverages, where given
    names <- givenLevelNames(NULL, length(cov$coverage), cov)
    coverage <- cov$coverage
    b <- hdissMicroBounds(data, col, coverage)
    checkNobj(length(b$labels), "group")
    h <- nestedBoxes(b$lo, b$hi, b$labels, b$vars, scale, coverage, names)
    h$group <- names(data)[col]
    h
}

## The central intervals of each group (column `col` of data) and numeric
## variable at each coverage: list(lo, hi) of K groups x variables
## matrices (NA for a group without a value), labels and vars.
hdissMicroBounds <- function(data, col, coverage)
{
    g <- data[[col]]
    if (anyNA(g)) {
        tavrexMessage(sprintf("hdiss: %d row(s) with a missing group left out",
                              sum(is.na(g))), class = "tavrex_hdiss_message")
        data <- data[!is.na(g), , drop = FALSE]
        g <- g[!is.na(g)]
    }
    g <- if (is.factor(g)) droplevels(g) else factor(g)
    x <- data[-col]
    num <- vapply(x, is.numeric, logical(1))
    if (!any(num))
        argError("lower", "has no numeric variable besides the group")
    if (!all(num))
        tavrexMessage(sprintf("hdiss: skipping non-numeric column(s) %s",
                              quotedNames(names(x)[!num])),
                      class = "tavrex_hdiss_message")
    x <- as.matrix(x[num])
    storage.mode(x) <- "double"
    if (any(is.infinite(x)))
        argError("lower", "has an infinite value in variable '",
                 colnames(x)[which(colSums(is.infinite(x)) > 0)[1L]], "'")
    labels <- levels(g)
    vars <- colnames(x)
    K <- length(coverage)
    probs <- c(rbind((1 - coverage) / 2, (1 + coverage) / 2))
    ## per group: the 2K quantiles of each variable (NA with no value)
    q <- lapply(split(seq_len(nrow(x)), g), function(rows)
        apply(x[rows, , drop = FALSE], 2L, function(v) {
            v <- v[!is.na(v)]
            if (!length(v)) rep(NA_real_, 2L * K)
            else unname(stats::quantile(v, probs, type = 7L, names = FALSE))
        }))
    bound <- function(r) t(vapply(q, function(m) m[r, ], numeric(ncol(x))))
    lo <- lapply(seq_len(K), function(k) {
        m <- matrix(bound(2L * k - 1L), length(labels),
                    dimnames = list(labels, vars))
        m
    })
    hi <- lapply(seq_len(K), function(k)
        matrix(bound(2L * k), length(labels), dimnames = list(labels, vars)))
    list(lo = lo, hi = hi, labels = labels, vars = vars)
}

## Nested boxes from the levels' bounds (lists of n x q matrices, inner
## level first): checked nested, put on the common scale of the outermost
## level, and the box dissimilarities of each level.
nestedBoxes <- function(lo, hi, labels, vars, scale, coverage,
                        names = levelNames(coverage, K))
{
    K <- length(lo)
    for (k in seq_len(K)) {
        checkBoundValues(lo[[k]], hi[[k]], labels, vars, c("lower", "lower"))
        miss <- is.na(lo[[k]]) | is.na(hi[[k]])
        lo[[k]][miss] <- hi[[k]][miss] <- NA
        bad <- !miss & lo[[k]] > hi[[k]]
        if (any(bad)) {
            w <- which(t(bad), arr.ind = TRUE)[1L, ]
            argError("lower", "has a reversed interval (minimum above ",
                     "maximum) at ", names[k], " for object '", labels[w[2L]],
                     "' on variable '", vars[w[1L]], "'")
        }
    }
    ## every interval inside the one of the level outside it
    for (k in seq_len(K - 1L))
        for (b in c("lower", "upper")) {
            inner <- if (b == "lower") lo[[k]] else hi[[k]]
            outer <- if (b == "lower") lo[[k + 1L]] else hi[[k + 1L]]
            known <- !is.na(inner) & !is.na(outer)
            cross <- known & (if (b == "lower") inner < outer else inner > outer)
            ## crossings within rounding of each variable's size are closed
            tol <- matrix(vapply(seq_len(ncol(outer)), function(v)
                nestingTolerance(lo[[K]][, v], hi[[K]][, v]), 0),
                nrow(outer), ncol(outer), byrow = TRUE)
            bad <- cross & abs(inner - outer) > tol
            if (any(cross & !bad)) {
                inner[cross & !bad] <- outer[cross & !bad]
                if (b == "lower") lo[[k]] <- inner else hi[[k]] <- inner
            }
            gone <- !is.na(inner) & is.na(outer)
            if (any(bad | gone)) {
                w <- which(t(bad | gone), arr.ind = TRUE)[1L, ]
                i <- w[2L]
                v <- w[1L]
                argError("lower", "has levels that are not nested: for object '",
                         labels[i], "' on variable '", vars[v], "' the ", b,
                         " bound of ", names[k], " (",
                         format(inner[i, v], digits = 4), ") is ",
                         if (gone[i, v]) "known where that of "
                         else if (b == "lower") "below that of "
                         else "above that of ", names[k + 1L],
                         if (gone[i, v]) " is missing"
                         else paste0(" (", format(outer[i, v], digits = 4), ")"))
            }
        }
    ## variables whose outermost intervals are one and the same point
    out <- K
    flat <- vapply(seq_along(vars), function(v) {
        x <- c(lo[[out]][, v], hi[[out]][, v])
        x <- x[!is.na(x)]
        !length(x) || all(x == x[1L])
    }, logical(1))
    if (all(flat))
        argError("lower", "has no variable whose intervals differ")
    if (any(flat)) {
        tavrexMessage(sprintf("hdiss: skipping variable(s) %s: %s",
                              quotedNames(vars[flat]),
                              "every interval is the same point or missing"),
                      class = "tavrex_hdiss_message")
        lo <- lapply(lo, function(m) m[, !flat, drop = FALSE])
        hi <- lapply(hi, function(m) m[, !flat, drop = FALSE])
        vars <- vars[!flat]
    }
    ## one divisor per variable, from the outermost level, for every level
    unit <- switch(scale,
                   range = apply(hi[[out]], 2L, max, na.rm = TRUE) -
                       apply(lo[[out]], 2L, min, na.rm = TRUE),
                   sd = apply((lo[[out]] + hi[[out]]) / 2, 2L, stats::sd,
                              na.rm = TRUE),
                   none = rep(1, length(vars)))
    unit[!(unit > 0)] <- 1
    dv <- list(labels, vars)
    centre <- lapply(seq_len(K), function(k) structure(
        unname(sweep((lo[[k]] + hi[[k]]) / 2, 2L, unit, "/")), dimnames = dv))
    half <- lapply(seq_len(K), function(k) structure(
        unname(sweep((hi[[k]] - lo[[k]]) / 2, 2L, unit, "/")), dimnames = dv))
    missing <- anyNA(centre[[1L]])
    if (missing)
        tavrexMessage(sprintf(paste0(
            "hdiss: %d missing interval(s): each dissimilarity is taken over ",
            "the variables both objects have"), sum(is.na(centre[[1L]]))),
            class = "tavrex_hdiss_message")
    d <- lapply(seq_len(K), function(k) {
        dk <- boxDissimilarities(unname(centre[[k]]), unname(half[[k]]), NULL,
                                 if (missing) function(C, H)
                                     crossBoxDistances(C, H, C, H))
        diag(dk$lower) <- diag(dk$upper) <- 0
        dk
    })
    h <- newHdiss(lapply(d, `[[`, "lower"), lapply(d, `[[`, "upper"), labels,
                  coverage, names)
    h$centre <- structure(centre, names = h$levels)
    h$halfwidth <- structure(half, names = h$levels)
    h$units <- structure(unname(unit), names = vars)
    h$scale <- scale
    h$vars <- vars
    h
}

## The "hdiss" object: the levels' matrices named by the objects.
newHdiss <- function(L, U, labels, coverage, levels = levelNames(coverage, K))
{
    K <- length(L)
    name <- function(M) {
        dimnames(M) <- list(labels, labels)
        M
    }
    structure(list(lower = structure(lapply(L, name), names = levels),
                   upper = structure(lapply(U, name), names = levels),
                   labels = labels, levels = levels, coverage = coverage),
              class = "hdiss")
}

#' @rdname hdiss
#' @param x an `"hdiss"` object.
#' @param digits number of significant digits shown.
#' @param ... ignored.
#' @export
print.hdiss <- function(x, digits = 3L, ...)
{
    K <- length(x$lower)
    n <- length(x$labels)
    cat(sprintf("Nested interval dissimilarities between %d objects, %d levels%s\n",
                n, K, if (!is.null(x$group))
                          sprintf(" (groups of '%s')", x$group) else ""))
    up <- upper.tri(x$lower[[1L]])
    for (k in seq_len(K)) {
        r <- function(M) paste(format(range(M[up], na.rm = TRUE),
                                      digits = digits), collapse = " to ")
        cat(sprintf("  %-9s lower %s, upper %s\n", x$levels[k],
                    r(x$lower[[k]]), r(x$upper[[k]])))
    }
    invisible(x)
}
