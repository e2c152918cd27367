## The 60 default fits of tables.R, once, in this process (for timing two
## versions side by side from outside: see bench/notes.md, note 13).
## Usage (from bench/): Rscript global_fits.R
suppressMessages(library(Tavrex))
source("small_problems.R")
for (pb in c(hard_panel(), small_panel()))
    invisible(suppressMessages(imds(pb$d, ndim = pb$ndim, model = pb$model)))
