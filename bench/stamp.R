## Stamps a results file with the date, the commit and the load of its run:
##   Rscript stamp.R FILE "LOAD AT THE START"
## (see stamp_results() in common.R; bench/Makefile calls it).
args <- commandArgs(trailingOnly = TRUE)
source("common.R")
stamp_results(args[1], args[2])
