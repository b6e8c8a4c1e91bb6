# Helpers to add tests, fuzz targets and benchmarks in one way throughout the tree.

# tarnwick_add_test(NAME name SOURCES ... [LIBS ...] [GUI] [NO_GTEST_MAIN] [ARGS ...])
# One executable, run by CTest as one process (under Wine for the win32 build).
# GUI tests get the virtual display that the test script provides.
function(tarnwick_add_test)
  cmake_parse_arguments(T "GUI;NO_GTEST_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;ARGS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tarnwick_warnings ${T_LIBS})
  if(T_NO_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set(env "TARNWICK_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "TARNWICK_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(T_GUI)
    list(APPEND env "TARNWICK_TEST_GUI=1")
    set_property(TEST ${T_NAME} APPEND PROPERTY LABELS gui)
  endif()
  set_property(TEST ${T_NAME} PROPERTY ENVIRONMENT "${env}")
  if(T_LABELS)
    set_property(TEST ${T_NAME} APPEND PROPERTY LABELS ${T_LABELS})
  endif()
  if(T_TIMEOUT)
    set_property(TEST ${T_NAME} PROPERTY TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# tarnwick_add_fuzzer(NAME name SOURCES ... [LIBS ...] CORPUS dir [DICT file])
# With TARNWICK_BUILD_FUZZERS a libFuzzer binary; otherwise a replay program
# that runs every file of the corpus through the same entry point as a test.
function(tarnwick_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE tarnwick_warnings ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(TARNWICK_BUILD_FUZZERS)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TARNWICK_FUZZERS "${F_NAME}|${F_CORPUS}|${F_DICT}")
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replayMain.cpp)
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
    set_property(TEST ${F_NAME}_replay PROPERTY LABELS fuzz-replay)
  endif()
endfunction()

# tarnwick_add_benchmark(NAME name SOURCES ... [LIBS ...])
function(tarnwick_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARNWICK_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE tarnwick_warnings benchmark::benchmark ${B_LIBS})
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# tarnwick_add_version_resource(target FILE name DESCRIPTION text)
# Compiles a version resource into a Windows binary: product Tarnwick, the
# project's version, the file's description and its original file name. It
# links beside any other resource script of the target.
function(tarnwick_add_version_resource target)
  cmake_parse_arguments(V "" "FILE;DESCRIPTION" "" ${ARGN})
  set(versionFile ${V_FILE})
  set(versionDescription ${V_DESCRIPTION})
  get_filename_component(versionInternalName ${V_FILE} NAME_WE)
  if(V_FILE MATCHES "\\.exe$")
    set(versionFileType 1)   # an application
  else()
    set(versionFileType 2)   # a dynamic library
  endif()
  set(script ${PROJECT_BINARY_DIR}/generated/versionInfo-${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versionInfo.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
endfunction()

# tarnwick_win32_prebuilt(TARGET NAME name FOLDER folder LIBRARY file
#   DEFINITION definition DIR_VARIABLE variable): a static library for 32-bit
# Windows that tools/setup.sh builds once from Debian's source package under
# build/FOLDER (the cache variable DIR_VARIABLE names another place), as the
# imported target TARGET, compiled against with DEFINITION. A missing build
# stops the configuration and says what makes it.
function(tarnwick_win32_prebuilt target)
  cmake_parse_arguments(ARG "" "NAME;FOLDER;LIBRARY;DEFINITION;DIR_VARIABLE" "" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  set(${ARG_DIR_VARIABLE} ${PROJECT_SOURCE_DIR}/build/${ARG_FOLDER} CACHE PATH "${ARG_NAME} built for 32-bit Windows")
  set(folder ${${ARG_DIR_VARIABLE}})
  if(NOT EXISTS ${folder}/lib/${ARG_LIBRARY})
    message(FATAL_ERROR "${ARG_NAME} for 32-bit Windows is missing from ${folder}: run tools/setup.sh")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${folder}/lib/${ARG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${folder}/include
    INTERFACE_COMPILE_DEFINITIONS ${ARG_DEFINITION})
endfunction()

# tarnwick_libxmp_win32(): the static libxmp for 32-bit Windows (built by
# tools/build-libxmp-win32.sh), as the imported target tarnwick_libxmp_win32.
# The stand-in sound library renders with it and tarnwick.exe reads other
# formats with it; the plug-in never links it.
function(tarnwick_libxmp_win32)
  tarnwick_win32_prebuilt(tarnwick_libxmp_win32 NAME libxmp FOLDER libxmp-win32 LIBRARY libxmp.a
                          DEFINITION BUILDING_STATIC DIR_VARIABLE TARNWICK_LIBXMP_WIN32_DIR)
endfunction()
