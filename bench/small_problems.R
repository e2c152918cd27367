## Small interval tables, the everyday case: 6 to 60 objects, made by
## aggregating data that ship with R and its recommended packages (and
## ggplot2) into groups, the minimum and maximum of each variable within a
## group. Each table is fitted by both models in 2 and 3 dimensions.
source("hard_problems.R")

## Groups of rows by the quantiles of x (k groups of about equal size).
by_quantile <- function(x, k)
    cut(rank(x, ties.method = "first"), k, labels = FALSE)

small_tables <- function()
{
    T <- function(name, x, g) c(list(name = name), aggregate_intervals(x, g))
    ir <- datasets::iris
    iris_g <- paste(ir$Species, ave(ir$Sepal.Length, ir$Species,
                                    FUN = function(v) v > stats::median(v)))
    mt <- datasets::mtcars
    aq <- stats::na.omit(datasets::airquality)
    cr <- MASS::crabs
    crab_g <- paste(cr$sp, cr$sex, ave(cr$CL, cr$sp, cr$sex,
                                       FUN = function(v) by_quantile(v, 4)))
    ce <- MASS::UScereal
    qk <- datasets::quakes
    cars <- MASS::Cars93
    st <- data.frame(datasets::state.x77)
    list(
        T("iris6", ir[, 1:4], iris_g),
        T("rock12", datasets::rock[, 1:3], datasets::rock$perm),
        T("mtcars8", mt[, c("mpg", "disp", "hp", "drat", "wt", "qsec")],
          paste(mt$cyl, mt$gear)),
        T("state9", st, datasets::state.division),
        T("cars11", cars[, c("Price", "MPG.city", "Horsepower", "Weight",
                             "Length")], paste(cars$Type, cars$Origin)),
        T("quakes16", qk[, c("depth", "mag", "stations")],
          paste(by_quantile(qk$lat, 4), by_quantile(qk$long, 4))),
        T("crabs16", cr[, c("FL", "RW", "CL", "CW", "BD")], crab_g),
        T("cereal15", ce[, c("calories", "protein", "fat", "sodium",
                             "fibre", "carbo", "sugars", "potassium")],
          paste(ce$mfr, ce$shelf)),
        T("airquality23", aq[, 1:4], paste(aq$Month, (aq$Day - 1) %/% 7)),
        T("diamonds35", as.data.frame(ggplot2::diamonds)[, c("carat", "depth",
                                                             "table", "price")],
          paste(ggplot2::diamonds$cut, ggplot2::diamonds$color)),
        T("chick50", datasets::ChickWeight[, c("weight", "Time")],
          datasets::ChickWeight$Chick),
        T("quakes60", qk[, c("lat", "long", "depth", "mag")],
          by_quantile(qk$stations, 60)))
}

## The panel: every table with both models in 2 and 3 dimensions, as
## list(name, d, model, ndim) like hard_panel().
small_panel <- function()
{
    out <- list()
    for (t in small_tables()) {
        d <- suppressMessages(idiss(t$lower, t$upper))
        for (model in c("box", "sphere"))
            for (ndim in 2:3)
                out[[length(out) + 1L]] <- list(
                    name = sprintf("%s %s p%d", t$name, model, ndim), d = d,
                    model = model, ndim = ndim)
    }
    out
}
