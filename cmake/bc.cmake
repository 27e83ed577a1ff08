# Helpers shared by the subsystem folders.
#
# bc_library(name [deps...]): one static, position-independent library made of every *.cpp in the
# folder (new files are picked up at build time without editing CMake).
# bc_tests(name [extra deps...]): one GoogleTest binary from <folder>/tests/*.cpp, registered with
# CTest under the label <name>, run from the build folder.
function(bc_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    message(STATUS "${name}: no sources yet, library skipped")
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  # The start-up steps of the library's units (BC_STARTUP in rtl/startup.h) are kept in every program
  # that links it, although nothing else in the program may refer to their units (the TLS engine's
  # registration into net/, the curve classes of keys/): each registration's anchor symbol is marked
  # undefined at the link, which makes the linker take its unit from the archive.
  set(anchors)
  foreach(src IN LISTS srcs)
    file(READ ${src} text)
    string(REGEX MATCHALL "BC_STARTUP\\([ \t\r\n]*[A-Za-z0-9_]+" uses "${text}")
    foreach(use IN LISTS uses)
      string(REGEX REPLACE "BC_STARTUP\\([ \t\r\n]*" "" id "${use}")
      list(APPEND anchors "LINKER:--undefined=bc_startup_anchor_${id}")
    endforeach()
  endforeach()
  if(anchors)
    target_link_options(${name} INTERFACE ${anchors})
  endif()
  set_property(GLOBAL APPEND PROPERTY BC_LIBRARIES ${name})
endfunction()

function(bc_tests name)
  if(NOT TARGET ${name})
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE ${name} bc_testing GTest::gtest GTest::gtest_main Threads::Threads ${ARGN})
  if(BC_UNITY_TESTS)
    # Test files are mostly the test framework's templates: compiled in batches, each batch parses and
    # instantiates them once.
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BC_UNITY_BATCH})
  endif()
  if(BC_TEST_OPTIMIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name}_tests PRIVATE ${BC_TEST_OPTIMIZE})
  endif()
  if(BC_PCH)
    # The test framework's header is most of what every test file parses.
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <string> <vector>)
  endif()
  target_compile_definitions(${name}_tests PRIVATE
    BC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BC_BINARY_DIR="${CMAKE_BINARY_DIR}"
    BC_PYTHON="${Python3_EXECUTABLE}")
  add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${name} TIMEOUT 1200)
endfunction()

# Test support shared by every test binary (oracles over Python and other command lines).
add_library(bc_testing STATIC ${CMAKE_SOURCE_DIR}/testing/oracle.cpp)
target_include_directories(bc_testing PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(bc_testing PRIVATE BC_PYTHON="${Python3_EXECUTABLE}")
