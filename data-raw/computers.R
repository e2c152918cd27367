## Builds data/computers.rda from the data set cpus of the recommended
## package MASS (distributed under the GPL-2 | GPL-3, as this package is
## under the GPL (>= 2)). Run from the package root:
##   Rscript data-raw/computers.R
##
## cpus is the relative CPU performance data of Ein-Dor and Feldmesser
## (1987), from the UCI Machine Learning Repository: 209 computers of 1981
## to 1984 by 30 vendors. Kept: the vendors with at least five computers
## (the vendor is the first word of the name), and four measures on the
## log10 scale, where their spread is even: the machine cycle time, the
## largest main memory, the cache memory (plus 1 KB, as some have none)
## and the published performance.
cpus <- MASS::cpus
vendor <- sub(" .*", "", as.character(cpus$name))
keep <- vendor %in% names(which(table(vendor) >= 5L))
computers <- data.frame(
    vendor = factor(vendor[keep]),
    name = as.character(cpus$name[keep]),
    cycle = log10(cpus$syct[keep]),
    memory = log10(cpus$mmax[keep]),
    cache = log10(cpus$cach[keep] + 1),
    perf = log10(cpus$perf[keep]),
    stringsAsFactors = FALSE)
stopifnot(nlevels(computers$vendor) == 19L, nrow(computers) == 188L,
          !anyNA(computers))
save(computers, file = file.path("data", "computers.rda"), compress = "xz",
     version = 2)
