# Helpers shared by every folder's CMakeLists.txt.

set(GC_EXECUTABLE_LIBS "" CACHE INTERNAL "")

# gc_library(<name> [DEPS <targets or libs>...])
# Builds every .cpp below the calling folder into the static library gc_<name>. DEPS names other gc_ targets (in
# any order; cycles between folders are allowed) and outside libraries.
# Include paths are rooted at src/, so headers are included as "base/result.hpp".
function(gc_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(gc_${name} STATIC ${sources})
  target_include_directories(gc_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(gc_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_property(TARGET gc_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
  set(GC_EXECUTABLE_LIBS ${GC_EXECUTABLE_LIBS} gc_${name} CACHE INTERNAL "")
endfunction()

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt.
function(gc_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# gc_tests(<name> [LIBS <targets>...] [LABELS <labels>...] [PROPERTIES <ctest properties>...])
# Builds every *_test.cpp of the calling folder into the executable <name>_tests and registers its cases with ctest.
# LIBS gc_all links every library of the program.
function(gc_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  add_executable(${folder}_tests ${sources})
  target_include_directories(${folder}_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${folder}_tests PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${folder}_tests PRIVATE
    GC_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    GC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GC_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${folder}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
