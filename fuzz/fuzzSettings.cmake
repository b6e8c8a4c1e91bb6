tarnwick_add_fuzzer(NAME fuzzSettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzSettings.cpp LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Settings)
