# Peers and launcher of the side-by-side benchmark (scripts/bench); not tests,
# and not built by default.

# The printer's fast raw port, the job file maker and the plain copy.
add_executable(bench_print_peer EXCLUDE_FROM_ALL bench/PrintPeer.cpp)

# Launches a backend as the scheduler would and reports its rusage. Static so
# that its own resident size, which the kernel folds into the child's peak,
# stays below a megabyte.
add_executable(bench_run EXCLUDE_FROM_ALL bench/RunMeasured.cpp)
target_link_options(bench_run PRIVATE -static)
