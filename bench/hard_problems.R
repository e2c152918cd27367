## Hard interval problems: tables of intervals made by aggregating
## observations into groups (the minimum and the maximum of each variable
## within a group), with many correlated variables, as interval data usually
## arise. Their landscapes are rugged: few random starts reach the lowest
## stress known. Generated tables (a latent factor model with group effects,
## seeds fixed) and tables from data shipped with R.
suppressMessages(library(Tavrex))

## Minimum and maximum of every numeric column of x within each group of g:
## list(lower, upper), n groups x q variables, rows named by the groups.
## NA values are ignored; a variable with no value in some group is dropped.
aggregate_intervals <- function(x, g)
{
    x <- as.matrix(x)
    g <- factor(g)
    groupwise <- function(f)
        t(vapply(split(seq_len(nrow(x)), g), function(i)
            apply(x[i, , drop = FALSE], 2L, function(v)
                if (all(is.na(v))) NA_real_ else f(v, na.rm = TRUE)),
            numeric(ncol(x))))
    lo <- groupwise(min)
    hi <- groupwise(max)
    keep <- colSums(is.na(lo)) == 0L
    list(lower = lo[, keep, drop = FALSE], upper = hi[, keep, drop = FALSE])
}

## A latent factor model with group effects: each observation of group g is
## x = L (mu_g + s z) + e with k factors, mu_g and z standard normal, noise e
## of standard deviation `noise`; loadings L (q x k) normal, so that the q
## variables are correlated through the k factors. Groups have 3 to 12
## observations. Returns the interval table of the groups.
gen_factor_table <- function(ngroup, q, k = 3, s = 0.6, noise = 0.3, seed = 1)
{
    set.seed(seed)
    L <- matrix(rnorm(q * k), q, k)
    size <- sample(3:12, ngroup, replace = TRUE)
    g <- rep(seq_len(ngroup), size)
    mu <- matrix(rnorm(ngroup * k), ngroup, k)
    z <- mu[g, , drop = FALSE] + s * matrix(rnorm(length(g) * k), length(g), k)
    x <- z %*% t(L) + noise * matrix(rnorm(length(g) * q), length(g), q)
    tab <- aggregate_intervals(x, sprintf("g%02d", g))
    colnames(tab$lower) <- colnames(tab$upper) <- paste0("x", seq_len(q))
    tab
}

## MASS::Cars93 by manufacturer: 32 groups, the 16 numeric variables that
## have no missing values.
cars93_table <- function()
{
    d <- MASS::Cars93
    num <- vapply(d, is.numeric, logical(1)) & colSums(is.na(d)) == 0L
    aggregate_intervals(d[, num], d$Manufacturer)
}

## MASS::Boston by pupil-teacher ratio (46 values): towns sharing a school
## district ratio, the 13 other variables.
boston_table <- function()
{
    d <- MASS::Boston
    aggregate_intervals(d[, setdiff(names(d), "ptratio")],
                        paste0("ptratio", d$ptratio))
}

## rpart's car90 by make (the first word of the model's name): 31 groups,
## the numeric variables with a value in every group.
car90_table <- function()
{
    e <- new.env()
    utils::data("car90", package = "rpart", envir = e)
    d <- e$car90
    num <- vapply(d, is.numeric, logical(1))
    aggregate_intervals(d[, num], sub(" .*", "", rownames(d)))
}

## The hard panel: name, dissimilarities (an "idiss" object, so that the
## default fit can start from the data's boxes), model, ndim.
hard_panel <- function()
{
    P <- function(name, tab, model, ndim)
        list(name = name, d = idiss(tab$lower, tab$upper), model = model,
             ndim = ndim)
    cars <- cars93_table()
    boston <- boston_table()
    car90 <- car90_table()
    f12 <- gen_factor_table(12, 100, seed = 31)
    f20 <- gen_factor_table(20, 50, seed = 32)
    f40 <- gen_factor_table(40, 20, seed = 33)
    f60 <- gen_factor_table(60, 7, seed = 34)
    f30 <- gen_factor_table(30, 100, k = 5, seed = 35)
    list(
        P("cars93 box p2", cars, "box", 2),
        P("cars93 box p3", cars, "box", 3),
        P("cars93 sphere p2", cars, "sphere", 2),
        P("boston box p2", boston, "box", 2),
        P("boston sphere p3", boston, "sphere", 3),
        P("car90 box p2", car90, "box", 2),
        P("factor n12 q100 box p2", f12, "box", 2),
        P("factor n20 q50 box p3", f20, "box", 3),
        P("factor n40 q20 box p2", f40, "box", 2),
        P("factor n60 q7 box p2", f60, "box", 2),
        P("factor n60 q7 sphere p2", f60, "sphere", 2),
        P("factor n30 q100 box p2", f30, "box", 2))
}

## A file name for an instance: "cars93 box p2" -> "cars93_box_p2".
instance_file <- function(name) gsub("[^A-Za-z0-9]+", "_", name)
