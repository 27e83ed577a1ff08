# Helpers shared by the subsystem folders.
#
# bc_library(name [deps...]): one static, position-independent library made of every *.cpp in the
# folder (new files are picked up at build time without editing CMake).
# bc_tests(name [extra deps...]): one GoogleTest binary from <folder>/tests/*.cpp, registered with
# CTest under the label <name>, run from the build folder.
function(bc_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

function(bc_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest GTest::gtest_main Threads::Threads ${ARGN})
  target_compile_definitions(${name}_tests PRIVATE
    BC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BC_BINARY_DIR="${CMAKE_BINARY_DIR}"
    BC_PYTHON="${Python3_EXECUTABLE}")
  add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${name} TIMEOUT 1200)
endfunction()
