# Helpers shared by every folder's CMakeLists.txt.

set(GC_EXECUTABLE_LIBS "" CACHE INTERNAL "")

# gc_library(<name> [DEPS <targets or libs>...] [EXCLUDE <files>...])
# Builds every .cpp below the calling folder (but the EXCLUDE files) into the static library gc_<name>. DEPS names
# the gc_ libraries of the folders it includes (only folders below it in cmake/layers.txt) and outside libraries.
# Include paths are rooted at src/, so headers are included as "base/result.hpp".
function(gc_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(gc_${name} STATIC ${sources})
  target_include_directories(gc_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(gc_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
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
# LIBS names the libraries the tests reach (gc_all: every library of the program).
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

# gc_real_obs_tests(<name> <ctest name> LIBS <targets>...)
# Builds the calling folder's real/*.cpp with the OBS tests' entry (the process moves into a network namespace of
# its own first: OBS listens on every interface) into <name>_real_tests, one ctest entry labelled obs, so each OBS
# starts once for all the cases that use it.
function(gc_real_obs_tests folder test_name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(entry ${PROJECT_SOURCE_DIR}/tests/obs/real/real_obs_main.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/real/*.cpp)
  list(REMOVE_ITEM sources ${entry})
  add_executable(${folder}_real_tests ${sources} ${entry})
  target_include_directories(${folder}_real_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${folder}_real_tests PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest Threads::Threads)
  add_test(NAME ${test_name} COMMAND ${folder}_real_tests)
  set_tests_properties(${test_name} PROPERTIES LABELS obs TIMEOUT 400)
endfunction()

# Start-up maps and relocates every shared library the program links, at every start. OpenSSL and Brotli are
# linked from Debian's static archives instead (nothing at start calls them, and their share of the start-up
# time was a fifth); gc_hide_static_libraries keeps their symbols out of an executable's exports, so a shared
# copy loaded later (libcurl's OpenSSL, the window module's libraries) never binds to the program's copy.
find_package(OpenSSL REQUIRED)
find_library(GC_LIBCRYPTO_STATIC NAMES libcrypto.a REQUIRED)
find_library(GC_LIBSSL_STATIC NAMES libssl.a REQUIRED)
set_target_properties(OpenSSL::Crypto PROPERTIES IMPORTED_LOCATION ${GC_LIBCRYPTO_STATIC})
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(OpenSSL::SSL PROPERTIES IMPORTED_LOCATION ${GC_LIBSSL_STATIC})
find_library(GC_BROTLIDEC_STATIC NAMES libbrotlidec.a REQUIRED)
find_library(GC_BROTLICOMMON_STATIC NAMES libbrotlicommon.a REQUIRED)
set(GC_BROTLI_DECODER ${GC_BROTLIDEC_STATIC} ${GC_BROTLICOMMON_STATIC})
set(GC_HIDDEN_STATIC_LIBRARIES libssl.a libcrypto.a libbrotlidec.a libbrotlicommon.a libpng16.a libz.a)

function(gc_hide_static_libraries target)
  string(REPLACE ";" ":" hidden "${GC_HIDDEN_STATIC_LIBRARIES}")
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,${hidden}")
endfunction()
