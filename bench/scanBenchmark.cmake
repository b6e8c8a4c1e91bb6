# scanImage over a 64 MiB IT image beside a plain memchr pass.
tarnwick_add_benchmark(NAME scanBenchmark SOURCES ${CMAKE_CURRENT_LIST_DIR}/scanBenchmark.cpp LIBS tarnwick_core)
