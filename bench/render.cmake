# render benchmark
