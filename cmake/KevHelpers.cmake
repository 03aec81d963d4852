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
# (GoogleTest, the standard library, Qt, the platform's) once: they are most of the time a file
# takes to build. The test programs share theirs (kev_share_test_headers), so do the dialer's
# libraries.
option(KEV_PCH "Precompile the common headers of the test programs and libraries" ON)

# kev_precompile(<target> <header> [REUSE_FROM <owner>]): the target's files are compiled with
# <header> precompiled in front of them: by the target itself, or with REUSE_FROM the one <owner>
# made (the owner's compile flags must equal the target's; the compiler refuses it otherwise; an
# owner without files of its own makes none, and the target makes its own).
function(kev_precompile target header)
  cmake_parse_arguments(ARG "" "REUSE_FROM" "" ${ARGN})
  if(NOT KEV_PCH)
    return()
  endif()
  if(ARG_REUSE_FROM AND TARGET ${ARG_REUSE_FROM})
    get_target_property(_type ${ARG_REUSE_FROM} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      set(ARG_REUSE_FROM "")
    endif()
  endif()
  if(ARG_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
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

# _kev_links_qt(<target> <out>): whether the target compiles with Qt's headers: it links Qt, or
# a library whose interface does (what a library links only for its own files does not count).
function(_kev_links_qt target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(seen "")
  while(todo)
    list(POP_FRONT todo t)
    if(t MATCHES "^\\$<LINK_ONLY:" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${t})
      get_target_property(_libs ${t} INTERFACE_LINK_LIBRARIES)
      if(_libs)
        list(APPEND todo ${_libs})
      endif()
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# kev_share_test_headers(): called once every folder is added. The test programs share two
# precompiled headers instead of making one each: one with Qt's headers for the programs that
# link the window layer, one without. Each is made by a test program without tests
# (kev_tests_pch, kev_tests_pch_qt) whose compile flags are the test programs' own: the
# programs add only definitions of their own, which the header does not use.
function(kev_share_test_headers)
  get_property(_programs GLOBAL PROPERTY KEV_TEST_PROGRAMS)
  if(NOT KEV_PCH OR NOT _programs)
    return()
  endif()
  set(_header ${PROJECT_SOURCE_DIR}/testsupport/include/kev/precompiled_tests.h)
  foreach(owner kev_tests_pch kev_tests_pch_qt)
    add_executable(${owner} ${PROJECT_SOURCE_DIR}/testsupport/precompiled_tests.cpp)
    target_link_libraries(${owner} PRIVATE kev_testmain GTest::gtest GTest::gmock)
    kev_precompile(${owner} ${_header})
  endforeach()
  target_link_libraries(kev_tests_pch_qt PRIVATE Qt6::Widgets)
  foreach(target IN LISTS _programs)
    _kev_links_qt(${target} _qt)
    if(_qt)
      kev_precompile(${target} ${_header} REUSE_FROM kev_tests_pch_qt)
    else()
      kev_precompile(${target} ${_header} REUSE_FROM kev_tests_pch)
    endif()
  endforeach()
endfunction()

function(kev_add_tests label target)
  cmake_parse_arguments(ARG "MEMORY_TMP" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kev_testmain ${ARG_LIBS} GTest::gtest GTest::gmock)
  # Its precompiled header comes from kev_share_test_headers.
  set_property(GLOBAL APPEND PROPERTY KEV_TEST_PROGRAMS ${target})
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
