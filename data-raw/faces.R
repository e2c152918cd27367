## Builds data/faces.rda from data-raw/faces.csv.
## Run from the package root: Rscript data-raw/faces.R
##
## faces.csv is the table of Leroy, Chouakria, Herlin and Diday (1996), as
## reprinted in Bock and Diday (eds., 2000), Analysis of Symbolic Data, and
## distributed in the CRAN packages RSDA (facedata) and dataSDA (face.iGAP):
## 27 face images (9 people, 3 images each) by 6 distances between facial
## landmarks, each an interval over the frames of a sequence. One row per
## image; the columns are the lower and upper bound of each distance.

tab <- utils::read.csv(file.path("data-raw", "faces.csv"),
                       stringsAsFactors = FALSE, check.names = FALSE)
stopifnot(nrow(tab) == 27L, ncol(tab) == 13L, !anyNA(tab),
          identical(tab$face, paste0(rep(c("FRA", "HUS", "INC", "ISA", "JPL",
                                           "KHA", "LOT", "PHI", "ROM"),
                                         each = 3L), 1:3)))
faces <- tab[, -1L]
rownames(faces) <- tab$face
lo <- as.matrix(faces[, c(TRUE, FALSE)])
hi <- as.matrix(faces[, c(FALSE, TRUE)])
stopifnot(identical(sub("_lo$", "", colnames(lo)), sub("_hi$", "", colnames(hi))),
          all(lo <= hi))
save(faces, file = file.path("data", "faces.rda"), compress = "xz",
     version = 2)
