# The sample decoder over any storage code, length and bytes.
tarnwick_add_fuzzer(NAME fuzzDecode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzDecode.cpp LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Decode)
