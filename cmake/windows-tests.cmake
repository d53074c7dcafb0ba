# The modules' unit tests for Windows: one GoogleTest program,
# ri_windows_unit_tests.exe, of every *_test.cc that ri_module collected
# (cmake/module.cmake), run under wine by scripts/windows-unit-tests.sh.
# Built only when asked for (scripts/build-windows.sh ri_windows_unit_tests).

# GoogleTest from Debian's sources (package googletest), built with the cross
# compiler; nothing of it is installed.
set(ROKU_INSTALLER_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for Windows with the unit tests")
if(NOT EXISTS ${ROKU_INSTALLER_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(STATUS "No GoogleTest sources in ${ROKU_INSTALLER_GOOGLETEST_SOURCE}: no Windows unit tests")
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${ROKU_INSTALLER_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  # GoogleTest's own code, not the project's: its warnings do not stop the build.
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES SYSTEM TRUE)
endforeach()

# The simulated player, which the device and install tests run against over
# loopback sockets.
file(GLOB sim_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tool/roku_sim/*.cc)
list(FILTER sim_sources EXCLUDE REGEX "(_test|/main)\\.cc$")
add_library(ri_sim STATIC EXCLUDE_FROM_ALL ${sim_sources})
target_include_directories(ri_sim PUBLIC ${PROJECT_SOURCE_DIR}/tool)
target_link_libraries(ri_sim PUBLIC ri_platform Boost::regex Boost::json)

# What the unit tests use of tests/support: temporary folders, zips and raw
# HTTP exchanges.
add_library(ri_testing STATIC EXCLUDE_FROM_ALL
  ${PROJECT_SOURCE_DIR}/tests/support/raw_http.cc
  ${PROJECT_SOURCE_DIR}/tests/support/raw_http_windows.cc
  ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cc
  ${PROJECT_SOURCE_DIR}/tests/support/temp_dir_windows.cc
  ${PROJECT_SOURCE_DIR}/tests/support/zip_files.cc
  ${PROJECT_SOURCE_DIR}/tests/support/zip_files_windows.cc)
target_include_directories(ri_testing PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(ri_testing PUBLIC ri_platform GTest::gtest)
target_compile_definitions(ri_testing PUBLIC SOURCE_DIR="${PROJECT_SOURCE_DIR}")

get_property(test_sources GLOBAL PROPERTY RI_WINDOWS_TEST_SOURCES)
# The Windows build's zip readers are tested on Linux, against libzip.
list(FILTER test_sources EXCLUDE REGEX "/zip_(names|entry)_windows_test\\.cc$")
# Its raw client connections and descriptor limits are POSIX calls.
list(FILTER test_sources EXCLUDE REGEX "/installer_ui_load_test\\.cc$")
add_executable(ri_windows_unit_tests EXCLUDE_FROM_ALL ${test_sources})
target_link_libraries(ri_windows_unit_tests PRIVATE
  ri_cli ri_ui ri_roku ri_platform ri_sim ri_testing GTest::gtest_main GTest::gmock)
target_compile_options(ri_windows_unit_tests PRIVATE
  -include ${PROJECT_SOURCE_DIR}/tests/support/posix_env_windows.h)
