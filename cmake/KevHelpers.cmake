# kev_add_tests(<label> <target-name> [MEMORY_TMP] SOURCES ... LIBS ...)
# Builds one GoogleTest executable and registers its tests with CTest under
# the folder's label. Every test process gets a fresh machine root from the
# shared test main (testsupport).
# With MEMORY_TMP the tests' machine roots go to KEV_TEST_TMPDIR: by default a memory file
# system where the machine has one (and TMPDIR is not set). It suits suites whose files are
# flushed on every change (the store, the phone book): on a busy disk the flushes cost
# seconds and show nothing a test checks, as no test cuts the power.
if(NOT DEFINED KEV_TEST_TMPDIR AND NOT DEFINED ENV{TMPDIR} AND IS_DIRECTORY /dev/shm)
  set(_kev_test_tmpdir /dev/shm)
else()
  set(_kev_test_tmpdir "")
endif()
set(KEV_TEST_TMPDIR "${_kev_test_tmpdir}" CACHE PATH
    "Temporary folder of the MEMORY_TMP test suites run by CTest (empty: TMPDIR as it is)")
# The test programs and the larger libraries compile the headers most of their files include
# (GoogleTest, the standard library, Qt, the platform's) once per target: they are most of the
# time a file takes to build.
option(KEV_PCH "Precompile the common headers of the test programs and libraries" ON)

# kev_precompile(<target> <header>): the target's files are compiled with <header> precompiled
# in front of them (one precompiled header per target).
function(kev_precompile target header)
  if(NOT KEV_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${header})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The compiler cache caches a GCC file that uses the header only with this.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
    # GCC 12 stops treating the standard library's inlined string copies as system code when
    # its headers come precompiled, and reports its known false bounds and overflow warnings
    # in our files; the clang tree keeps its own bounds checks.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
    endif()
  endif()
endfunction()

function(kev_add_tests label target)
  cmake_parse_arguments(ARG "MEMORY_TMP" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kev_testmain ${ARG_LIBS} GTest::gtest GTest::gmock)
  kev_precompile(${target} ${PROJECT_SOURCE_DIR}/testsupport/include/kev/precompiled_tests.h)
  set(_tmp "")
  if(ARG_MEMORY_TMP AND KEV_TEST_TMPDIR)
    set(_tmp ENVIRONMENT_MODIFICATION "TMPDIR=set:${KEV_TEST_TMPDIR}")
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${_tmp}
    DISCOVERY_TIMEOUT 60)
endfunction()

# kev_add_benchmarks(<folder-dir> LIBS ...): each bench/*.cpp of the folder becomes one
# Google Benchmark program (not a test; run by hand).
# Not built with KEV_BENCHMARKS=OFF (the test command's sanitizer trees).
function(kev_add_benchmarks dir)
  if(NOT KEV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
  foreach(src IN LISTS _benches)
    get_filename_component(_name ${src} NAME_WE)
    add_executable(${_name} ${src})
    target_link_libraries(${_name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    target_include_directories(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/include)
  endforeach()
endfunction()

# kev_build_time_tool(<target>...): programs run while building (resource compiler, skin
# painters) are built without ThreadSanitizer: they start no thread of ours, and the
# uninstrumented Qt they load would only give the build false reports.
function(kev_build_time_tool)
  if(NOT KEV_TSAN)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    foreach(prop COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(_opts ${target} ${prop})
      if(_opts)
        list(REMOVE_ITEM _opts -fsanitize=thread)
        set_target_properties(${target} PROPERTIES ${prop} "${_opts}")
      endif()
    endforeach()
  endforeach()
endfunction()
