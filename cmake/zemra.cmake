# Helpers shared by every CMakeLists.txt of the tree.

# The driver directory that the platform's spooler reports: every deliverable
# and every compiled data file lands here.
set(ZEMRA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${ZEMRA_PACKAGE_DIR})
set(ZEMRA_TOOLS_DIR ${CMAKE_BINARY_DIR}/bin)
set(ZEMRA_DELIVERABLE_MAP ${CMAKE_CURRENT_LIST_DIR}/deliverable.map)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ZEMRA_TOOLS_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Hidden visibility is the default of every target: a static library such
# as the common code compiled into several deliverables must not add its
# names to their exports. A deliverable exports only the names its sources
# mark with ZEMRA_EXPORT (each has a test that checks it); the platform
# library, which exports its whole API, says so in the top CMakeLists.txt.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Scripts run by tests use the system's Python (a shim in front of it costs
# seconds a call).
find_program(ZEMRA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZEMRA_SYSTEM_PYTHON)
  set(ZEMRA_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()

set(ZEMRA_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
# GCC 12's flow-based buffer checks report false alarms inside the standard
# library's inlined string and vector code at -O3; in optimised GCC builds they
# stay warnings instead of stopping the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND ZEMRA_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds
       -Wno-error=format-truncation)
endif()
# Objects name the checkout's files relative to it (debug information and
# __FILE__ alike), so they are the same whichever folder the tree was cloned
# into, and the compiler cache can hand them from one clone to another.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${CMAKE_BINARY_DIR} NORMALIZE ZEMRA_BUILD_IN_SOURCE)
if(NOT ZEMRA_BUILD_IN_SOURCE)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

set(ZEMRA_SAN_FLAGS)
# Shared objects of a clang sanitizer build leave the runtime's names to the
# program that loads them (clang links the runtime into executables only).
set(ZEMRA_NO_UNDEFINED -Wl,--no-undefined)
if(ZEMRA_SANITIZE)
  set(ZEMRA_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ZEMRA_NO_UNDEFINED)
    # The test build links some four hundred programs and libraries, a large
    # part of its time; lld links them several times faster than ld.bfd.
    find_program(ZEMRA_LLD ld.lld)
    if(ZEMRA_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
  add_compile_options(${ZEMRA_SAN_FLAGS})
  add_link_options(${ZEMRA_SAN_FLAGS})
  # Line tables are all a sanitizer's report needs, and full debug
  # information costs a third of the sanitizer build's compile time.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ZEMRA_DEBUG_LEVEL -gline-tables-only)
  else()
    set(ZEMRA_DEBUG_LEVEL -g1)
  endif()
  foreach(lang C CXX)
    string(REPLACE "-g" "${ZEMRA_DEBUG_LEVEL}" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# The fuzz build instruments all of its code for coverage, so libFuzzer sees
# the edges of the libraries under test, not only those of the fuzz target's
# own file; the targets themselves link the fuzzer with -fsanitize=fuzzer.
# The sanitizer runtime supplies the coverage callbacks to the other programs
# of that build (the build-time tools), so it needs ZEMRA_SANITIZE.
if(ZEMRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEMRA_FUZZ needs clang")
  endif()
  if(NOT ZEMRA_SANITIZE)
    message(FATAL_ERROR "ZEMRA_FUZZ needs ZEMRA_SANITIZE")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds every folder below DIR that holds a CMakeLists.txt.
function(zemra_add_tree dir)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir})
    return()
  endif()
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# Our own code: warnings as errors.
function(zemra_warnings target)
  target_compile_options(${target} PRIVATE ${ZEMRA_WARNINGS})
endfunction()

# A deliverable of the package: an ELF shared object named exactly as the
# package names it (NAME.DLL) in the package folder, hidden visibility and
# no C++ names (cmake/deliverable.map), so it exports only the names its
# sources mark with ZEMRA_EXPORT.
#   zemra_deliverable(ZEMRAS_J SOURCES a.cpp b.cpp [LIBS x y] [DEFINES KIT_S])
function(zemra_deliverable name)
  cmake_parse_arguments(D "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${name} SHARED ${D_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".DLL" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ZEMRA_PACKAGE_DIR}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE platform ${D_LIBS})
  target_link_options(${name} PRIVATE ${ZEMRA_NO_UNDEFINED} -Wl,--version-script=${ZEMRA_DELIVERABLE_MAP})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZEMRA_DELIVERABLE_MAP})
  if(D_DEFINES)
    target_compile_definitions(${name} PRIVATE ${D_DEFINES})
  endif()
  zemra_warnings(${name})
  # Its dynamic symbols are the names marked in its sources, its folder and
  # every header folder it compiles with (those of its libraries included).
  add_test(NAME ${name}_exports
    COMMAND ${ZEMRA_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/check_exports.py $<TARGET_FILE:${name}>
      --nm ${CMAKE_NM} --base ${CMAKE_CURRENT_SOURCE_DIR} --scan ${CMAKE_CURRENT_SOURCE_DIR}
      --scan "$<TARGET_PROPERTY:${name},SOURCES>" --scan "$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>")
  set_tests_properties(${name}_exports PROPERTIES LABELS exports TIMEOUT 60)
endfunction()

# Paths a program of the build needs at run time (the package folder, a
# test's data folder, a helper library), as constant strings that every
# source of the target sees declared by a generated header it includes
# first: NAME in UTF-8 and NAME_U16 in UTF-16. Their values live in one small
# generated source of the target, so no other object holds the checkout's or
# the build's folder, and the compiler cache serves those objects to any
# clone.
#   zemra_paths(target NAME VALUE [NAME VALUE ...])
function(zemra_paths target)
  get_target_property(known ${target} ZEMRA_PATHS)
  if(NOT known)
    set(base ${CMAKE_BINARY_DIR}/paths/${target}_paths)
    set(list "$<TARGET_PROPERTY:${target},ZEMRA_PATH_DECLS>")
    file(GENERATE OUTPUT ${base}.h CONTENT
      "// The paths this program was built with (generated by zemra_paths).\n#pragma once\n$<JOIN:${list},$<SEMICOLON>\n>$<SEMICOLON>\n")
    set(list "$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},ZEMRA_PATH_DEFS>>")
    file(GENERATE OUTPUT ${base}.cpp CONTENT "$<JOIN:${list},$<SEMICOLON>\n>$<SEMICOLON>\n")
    set_source_files_properties(${base}.cpp PROPERTIES GENERATED TRUE)
    # A library of its own, so the source compiles without the options of
    # the program's own sources (a test's precompiled headers cost more than
    # the two strings a path takes).
    add_library(${target}_paths OBJECT ${base}.cpp)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_paths>)
    target_compile_options(${target} PRIVATE -include ${base}.h)
  endif()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    set_property(TARGET ${target} APPEND PROPERTY ZEMRA_PATHS ${name})
    set_property(TARGET ${target} APPEND PROPERTY ZEMRA_PATH_DECLS
      "extern const char ${name}[]" "extern const char16_t ${name}_U16[]")
    set_property(TARGET ${target} APPEND PROPERTY ZEMRA_PATH_DEFS
      "extern const char ${name}[] = \"${value}\"" "extern const char16_t ${name}_U16[] = u\"${value}\"")
  endwhile()
endfunction()

# The compile options of a test program's own sources.
function(zemra_test_options target)
  zemra_warnings(${target})
  # A test's own sources are compiled without optimisation: they are two
  # thirds of the sanitizer build's compile time, and a third of it at -O0,
  # while the code under test in the libraries stays optimised.
  target_compile_options(${target} PRIVATE -O0)
  # Nothing fuzzes a test's own code: it needs no coverage instrumentation.
  if(ZEMRA_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# In clang builds the system headers every test includes
# (tests/pch/test_headers.h) are precompiled once, with the options of the
# test programs' sources, and every test source starts from them: parsing
# them was most of a test source's compile time. The header is compiled
# without the compiler cache (the precompiled file names the folder it was
# made in); beside it, a .sum file holds the digest of the header's
# preprocessed text, which the cache hashes in place of the precompiled file
# (CCACHE_PCH_EXTSUM in the launcher), so test objects still come from the
# cache in any clone. What the precompiled file depends on besides that text,
# the compiler and its options, is in every test object's own hash.
set(ZEMRA_TEST_PCH)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZEMRA_TEST_PCH ${CMAKE_BINARY_DIR}/tests/pch/test_headers.pch)
endif()
function(zemra_test_headers)
  if(NOT ZEMRA_TEST_PCH)
    return()
  endif()
  set(header ${CMAKE_SOURCE_DIR}/tests/pch/test_headers.h)
  set_source_files_properties(${header} PROPERTIES LANGUAGE CXX)
  # The preprocessed text, made by the compiler with the tests' options.
  add_library(zemra_test_headers_text OBJECT ${header})
  # The precompiled header itself.
  add_library(zemra_test_headers OBJECT ${header})
  foreach(t zemra_test_headers_text zemra_test_headers)
    target_link_libraries(${t} PRIVATE platform GTest::gtest GTest::gmock)
    # As an executable's sources are compiled (the precompiled header
    # records it).
    set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE OFF CXX_COMPILER_LAUNCHER "")
    target_compile_options(${t} PRIVATE -fPIE -x c++-header)
    zemra_test_options(${t})
  endforeach()
  target_compile_options(zemra_test_headers_text PRIVATE -E -P -Wno-unused-command-line-argument)
  target_compile_options(zemra_test_headers PRIVATE -Xclang -fno-pch-timestamp)
  add_custom_command(OUTPUT ${ZEMRA_TEST_PCH} ${ZEMRA_TEST_PCH}.sum
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:zemra_test_headers> ${ZEMRA_TEST_PCH}
    COMMAND ${CMAKE_COMMAND} -DIN=$<TARGET_OBJECTS:zemra_test_headers_text> -DOUT=${ZEMRA_TEST_PCH}.sum
      -P ${CMAKE_SOURCE_DIR}/cmake/digest.cmake
    DEPENDS $<TARGET_OBJECTS:zemra_test_headers> $<TARGET_OBJECTS:zemra_test_headers_text>
    VERBATIM)
  add_custom_target(zemra_test_pch DEPENDS ${ZEMRA_TEST_PCH} ${ZEMRA_TEST_PCH}.sum)
endfunction()

# A GoogleTest executable registered with ctest.
#   zemra_test(name SOURCES a_test.cpp [LIBS x] [DEPENDS target...] [LABELS l])
function(zemra_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE platform GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  zemra_paths(${name}
    ZEMRA_PACKAGE_DIR ${ZEMRA_PACKAGE_DIR}
    ZEMRA_TOOLS_DIR ${ZEMRA_TOOLS_DIR}
    ZEMRA_SOURCE_DIR ${CMAKE_SOURCE_DIR}
    ZEMRA_TESTDATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/testdata)
  zemra_test_options(${name})
  if(ZEMRA_TEST_PCH)
    target_compile_options(${name} PRIVATE -include-pch ${ZEMRA_TEST_PCH})
    # Built before the program's sources; their dependency files name it,
    # so they compile again when it changes.
    add_dependencies(${name} zemra_test_pch)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Each test program has a data folder of its own in the build tree: a test
  # that opens the default settings store or the Windows folder never writes
  # into the user's own.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ZEMRA_PACKAGE_DIR=${ZEMRA_PACKAGE_DIR};ZEMRA_TOOLS_DIR=${ZEMRA_TOOLS_DIR};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data/${name}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# A Google Benchmark program under bench/ (built, not run by the tests).
function(zemra_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE platform benchmark::benchmark ${B_LIBS})
  zemra_paths(${name} ZEMRA_PACKAGE_DIR ${ZEMRA_PACKAGE_DIR} ZEMRA_TOOLS_DIR ${ZEMRA_TOOLS_DIR})
  zemra_warnings(${name})
  # A sanitizer build only checks that the benchmarks compile; they are
  # measured in a Release build.
  if(ZEMRA_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(B_DEPENDS)
    add_dependencies(${name} ${B_DEPENDS})
  endif()
endfunction()

# A libFuzzer target (only with ZEMRA_FUZZ and clang).
function(zemra_fuzzer name)
  if(NOT ZEMRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE platform ${F_LIBS})
  # The package's libraries and data a target loads from ZEMRA_FUZZ_PACKAGE.
  if(F_DEPENDS)
    add_dependencies(${name} ${F_DEPENDS})
  endif()
endfunction()

# A resource library: tools/rescomp compiles SCRIPT (paths in it are relative
# to the script's folder) into a source that exports the resource blob, built
# as build/package/NAME.DLL.
#   zemra_resource_library(ZEMRAA_R SCRIPT res.rc [DEPENDS images...])
function(zemra_resource_library name)
  cmake_parse_arguments(R "" "SCRIPT" "DEPENDS" ${ARGN})
  get_filename_component(script ${R_SCRIPT} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND rescomp ${script} -o ${out}
    DEPENDS rescomp ${script} ${R_DEPENDS}
    VERBATIM)
  zemra_deliverable(${name} SOURCES ${out})
endfunction()
