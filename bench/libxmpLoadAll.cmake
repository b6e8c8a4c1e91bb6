# The ripper benchmark's yardstick: libxmp loading whole modules (a plain
# program, timed as a whole process by bench/ripperBench.sh).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBXMP QUIET IMPORTED_TARGET libxmp)
endif()
if(LIBXMP_FOUND)
  add_executable(libxmpLoadAll ${CMAKE_CURRENT_LIST_DIR}/libxmpLoadAll.cpp)
  target_link_libraries(libxmpLoadAll PRIVATE tarnwick_warnings PkgConfig::LIBXMP)
endif()
