# One static library per source folder, its sources found by glob so that new
# units need no edit here. A folder without sources yet becomes an interface
# library, so dependents still link.
function(tw_module name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${TW_FUZZ_COMPILE_OPTIONS})
    target_link_libraries(${name} PUBLIC ${ARGN})
    tw_library_pch(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# One test executable per folder under tests/, linked with the named libraries.
function(tw_test_folder folder)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe test_${folder})
  add_executable(${_exe} ${_srcs})
  target_link_libraries(${_exe} PRIVATE tw_test_support ${ARGN} GTest::gtest_main GTest::gmock)
  # Test code is thin: unoptimised it compiles about a fifth faster, and the libraries it
  # drives keep their own flags, so the sanitizers see the same code under test.
  if(TW_SANITIZE)
    target_compile_options(${_exe} PRIVATE -O0)
  endif()
  tw_test_pch(${_exe})
  gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${TW_TEST_ENVIRONMENT})
endfunction()

# The headers nearly every test unit parses (GoogleTest, the JSON library, the common standard
# headers), precompiled once and reused by every test executable: parsing them was a fifth of
# a test unit's compile time. Only the compile time changes; each test still includes what it uses.
set(TW_TEST_PCH_HEADERS
    <algorithm> <chrono> <expected> <filesystem> <functional> <map> <optional> <string>
    <string_view> <thread> <vector> <gtest/gtest.h> <nlohmann/json.hpp>)
function(tw_test_pch target)
  tw_shared_pch(${target} TW_TEST_PCH_OWNER ${TW_TEST_PCH_HEADERS})
endfunction()

# The same for the libraries and the fuzz targets, whose units parse the same headers: one
# precompiled header built with their flags (the fuzz instrumentation), reused by each of them.
set(TW_LIBRARY_PCH_HEADERS
    <algorithm> <chrono> <expected> <filesystem> <functional> <map> <optional> <string>
    <string_view> <vector> <nlohmann/json.hpp>)
function(tw_library_pch target)
  tw_shared_pch(${target} TW_LIBRARY_PCH_OWNER ${TW_LIBRARY_PCH_HEADERS})
endfunction()

# The first target of a group builds the header; the others reuse it (their flags match).
function(tw_shared_pch target owner_property)
  get_property(_owner GLOBAL PROPERTY ${owner_property})
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${owner_property} ${target})
  endif()
  # ccache caches units built with a precompiled header only with this sloppiness.
  get_target_property(_launcher ${target} CXX_COMPILER_LAUNCHER)
  if(_launcher MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
                          "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${_launcher}")
  endif()
endfunction()
