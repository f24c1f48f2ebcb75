# load benchmark
