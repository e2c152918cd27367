library(testthat)
library(Tavrex)

test_check("Tavrex")
