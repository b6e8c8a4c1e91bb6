# The ripper's listing of samples and instruments, and the XI and ITI writers
# over what it lists.
tarnwick_add_fuzzer(NAME fuzzInstruments SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzInstruments.cpp
                    LIBS tarnwick_sample_files tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Instruments
                    DICT ${CMAKE_CURRENT_LIST_DIR}/modules.dict)
