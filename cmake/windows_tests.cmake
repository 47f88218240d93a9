# GoogleTest for a Windows target, built from the distribution's source
# (the installed GoogleTest libraries are built for the build machine).
set(REDAT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${REDAT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${REDAT_GOOGLETEST_SOURCE}: install it (Debian: googletest), "
                      "name it with -DREDAT_GOOGLETEST_SOURCE=..., or build without tests (-DREDAT_TESTS=OFF)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${REDAT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Our warning flags are for our code; GoogleTest's own source is not held to them.
foreach(gtest_target gtest gtest_main)
  set_target_properties(${gtest_target} PROPERTIES COMPILE_OPTIONS "")
  target_compile_options(${gtest_target} PRIVATE -w)
endforeach()
# GoogleTest's own build names them GTest::gtest and GTest::gtest_main too.

# A test program is one ctest test, run through the cross-compiling
# emulator (Wine) when there is one; discovery of each case would start
# Wine once more per build.
function(redat_windows_tests target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
