# Tavrex: build, demo and tests. Every target installs what it needs first.
R ?= R
RSCRIPT ?= Rscript
PKG_VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := Tavrex_$(PKG_VERSION).tar.gz

.PHONY: deps install demo test test-native test-r check bench robust fuzz clean

deps:
	bash .ci/deps

install: deps
	$(R) CMD INSTALL --preclean --no-multiarch .
	@rm -f src/*.o src/*/*.o src/*.so

demo: install
	$(RSCRIPT) --vanilla scripts/demo.R demo-output

# R CMD check first, then the two test runners, whose summaries end the run.
test: install
	$(MAKE) --no-print-directory check
	$(MAKE) --no-print-directory test-native
	$(MAKE) --no-print-directory test-r

# The build makes the vignette (knitr and markdown, no pandoc) so that the
# tarball holds its output, as CRAN expects; check then runs it again.
check:
	rm -rf check && mkdir -p check
	cd check && $(R) CMD build ..
	cd check && _R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false \
	  $(R) CMD check --as-cran --no-manual $(TARBALL)
	@! grep -E "^Status:.*(ERROR|WARNING)" check/Tavrex.Rcheck/00check.log

test-native:
	$(MAKE) --no-print-directory -C tests/native test

test-r:
	NOT_CRAN=true $(RSCRIPT) --vanilla -e 'testthat::test_dir("tests/testthat", package = "Tavrex", load_package = "installed", stop_on_failure = TRUE)'

bench: install
	TAVREX_EXTRA=1 bash .ci/deps extra
	$(MAKE) -C bench
	$(MAKE) -C bench strategy

robust: install
	TAVREX_EXTRA=1 bash .ci/deps extra
	bash tests/robust/run

fuzz:
	bash .ci/deps extra
	$(MAKE) -C tests/native/fuzz corpus-check fuzz

clean:
	rm -rf check demo-output src/*.o src/*/*.o src/*.so
	-$(MAKE) -C tests/native clean
	-$(MAKE) -C tests/native/fuzz clean
	-$(MAKE) -C tests/robust clean
