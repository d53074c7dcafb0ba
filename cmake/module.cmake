# ri_module(NAME DIR LIBS...): a static library of the *.cc files in DIR and its
# sub-folders, and a GoogleTest binary NAME_tests of their *_test.cc files
# registered in CTest
# (on Windows, the files go to the one program of cmake/windows-tests.cmake).
# A file named *_windows.cc (or *_windows_test.cc) is built for Windows only,
# one named *_posix.cc (or *_posix_test.cc) everywhere else.
function(ri_module name)
  set(libs ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  ri_this_system_only(all_sources)
  ri_this_system_only(test_sources)
  set(sources ${all_sources})
  if(test_sources)
    list(REMOVE_ITEM sources ${test_sources})
  endif()
  if(NOT ROKU_INSTALLER_UNIT_TESTS)
    set(test_sources)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tool/roku_installer)
  target_link_libraries(${name} PUBLIC ${libs})
  if(test_sources AND WIN32)
    # Windows gets one test program of all modules (cmake/windows-tests.cmake).
    set_property(GLOBAL APPEND PROPERTY RI_WINDOWS_TEST_SOURCES ${test_sources})
  elseif(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ri_testing GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Drops from the list variable VAR the files meant for the other system.
function(ri_this_system_only var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix(_test)?\\.cc$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_windows(_test)?\\.cc$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
