# Build-wide settings and the small helpers every folder uses.

# Unity builds: each target compiles its sources in batches, one compiler run
# per batch. In the sanitizer builds most of a compile is spent generating the
# inline functions and templates a source uses (GoogleTest, the standard
# library, the kit), instrumented; a batch generates them once. A cold CI build
# on two cores takes well under half the CPU time this way. A source that
# cannot share a batch (a file-local name another source of its target also
# defines) is left out with
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and a whole target with set_target_properties(name PROPERTIES UNITY_BUILD OFF).
option(CORVANE_UNITY "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${CORVANE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# Precompiled headers: GoogleTest and GoogleMock, parsed once per build
# instead of once per test compile (about 1.5 s of every test TU in the
# sanitizer builds). Off by default without unity batches: switching it on
# changes every test's compile line, so a developer's compiler cache starts
# cold once; CI builds from a clean clone and loses nothing.
option(CORVANE_PCH "Precompile the headers every test program includes" ${CORVANE_UNITY})

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(launcher ${CCACHE_PROGRAM})
  if(CORVANE_PCH)
    # ccache reuses a compile that includes a precompiled header only when
    # told that the header's macros and time stamps do not change the result.
    set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(CORVANE_SANITIZE AND CORVANE_TSAN)
  message(FATAL_ERROR "CORVANE_SANITIZE and CORVANE_TSAN exclude each other")
endif()
# Sanitizer builds exist to run the tests: -O1 with line tables keeps every
# report's stack readable and compiles in about half the time of -O2 -g, which
# matters on a two-core CI machine with a cold compile cache.
if(CORVANE_SANITIZE OR CORVANE_TSAN)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()
if(CORVANE_SANITIZE)
  # Three of the undefined-behaviour checks instrument every load and store:
  # a null or out-of-object pointer is already reported by AddressSanitizer
  # where it is used, and x86 tolerates unaligned access (packets are read
  # through the byte reader). Leaving them out takes a quarter off every
  # instrumented compile and keeps the checks that find what nothing else
  # does: overflow, shifts, bounds, enumeration and bool values, bad downcasts.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,null,object-size
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The tests start their programs thousands of times, and a position-
  # independent program of this build carries some 600 000 relocations (one
  # per sanitizer check's source location) that every start applies, page by
  # page: linked at a fixed address a tool starts in about two thirds of the
  # time (215 -> 137 ms for rudi3r_check). The objects stay position-
  # independent for the shared libraries.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(CORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The sanitizer builds link some 230 test programs and tools: lld links them
# in about half the CPU time of the default linker (a full relink of the unity
# ASan build 107-117 s -> 48-60 s). Release builds, which ship the plug-in,
# keep the default linker.
if(CORVANE_SANITIZE OR CORVANE_TSAN)
  find_program(CORVANE_LLD ld.lld)
  if(CORVANE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(CORVANE_THREAD_CHECKS)
  add_compile_definitions(CORVANE_THREAD_CHECKS=1)
endif()

# Included from the top level, so ctest at the build root sees every test.
enable_testing()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Adds every immediate child folder that has a CMakeLists.txt, in name order,
# so a new subsystem folder is picked up without touching its parent.
function(add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Every test's time-out follows its work: a test program gets
# CORVANE_TEST_TIMEOUT seconds and a script test CORVANE_SCRIPT_TEST_TIMEOUT
# unless it names its own (TIMEOUT seconds, for a test that does more), both
# stretched CORVANE_TSAN_TIMEOUT_SCALE times in the ThreadSanitizer build.
# A REALTIME test judges something that happens in real time (a call, sound
# heard, frames swapped, a real network): it carries the label "realtime"
# and runs alone (RUN_SERIAL), so other tests' load cannot cut what it judges.
# A REALTIME_SHARED test is one whose judgement keeps its margin on a loaded
# machine (it passed time after time on two cores beside two busy loops): it
# runs with no other real-time test (resource lock "realtime") but beside the
# CPU-only ones, and starts before them (COST), so that on two cores the chain
# of real-time tests no longer leaves one core idle while it runs.
#
# Every other test takes one of the machine's cores while it runs (resource
# group "cores:1"): scripts/test.sh hands ctest one slot per core and runs one
# test more than there are cores, so a real-time test of the lock, which
# mostly waits on its clock, runs beside as many CPU-bound tests as there are
# cores instead of leaving one of them idle. A ctest run without the cores
# file ignores the groups and runs -j tests of any kind, as before.
set(CORVANE_TEST_TIMEOUT 120)
set(CORVANE_SCRIPT_TEST_TIMEOUT 300)
set(CORVANE_TSAN_TIMEOUT_SCALE 4)

# Run at the end of each folder that adds tests, so the properties the folder
# sets after adding a test (a lock, RUN_SERIAL) are seen; plain add_test
# entries of the folder are included.
function(corvane_apply_core_groups)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_LOCK locks)
    if(NOT "realtime" IN_LIST locks)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cores:1")
    endif()
  endforeach()
endfunction()

function(corvane_test_properties name timeout default realtime shared labels)
  get_property(deferred DIRECTORY PROPERTY CORVANE_CORE_GROUPS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY CORVANE_CORE_GROUPS_DEFERRED TRUE)
    cmake_language(DEFER CALL corvane_apply_core_groups)
  endif()
  if(NOT timeout)
    set(timeout ${default})
  endif()
  if(CORVANE_TSAN)
    math(EXPR timeout "${timeout} * ${CORVANE_TSAN_TIMEOUT_SCALE}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(shared)
    list(APPEND labels realtime)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK realtime COST 1000)
  elseif(realtime)
    list(APPEND labels realtime)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# corvane_add_test(NAME name SOURCES ... [LIBS ...] [ARGS ...] [LABELS ...] [TIMEOUT s]
#                  [TSAN] [GTEST] [REALTIME|REALTIME_SHARED])
#   One ctest entry per test program. GTEST links GoogleTest's main.
#   TSAN also registers the program for the ThreadSanitizer run (target tsan_tests,
#   label "tsan"); in that build only TSAN programs are registered.
function(corvane_add_test)
  cmake_parse_arguments(T "TSAN;GTEST;REALTIME;REALTIME_SHARED" "NAME;WORKING_DIRECTORY;TIMEOUT" "SOURCES;LIBS;ARGS;LABELS" ${ARGN})
  if(NOT CORVANE_TESTS)
    return()
  endif()
  if(CORVANE_TSAN AND NOT T_TSAN)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support Threads::Threads)
  if(T_GTEST)
    find_package(GTest REQUIRED)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    set_property(GLOBAL APPEND PROPERTY CORVANE_GTEST_TARGETS ${T_NAME})
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  # The third-party suppressions travel with the test, so a bare ctest run
  # judges the same way scripts/test.sh does.
  if(CORVANE_TSAN)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp")
  elseif(CORVANE_SANITIZE)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    set_property(GLOBAL APPEND PROPERTY CORVANE_TSAN_TARGETS ${T_NAME})
  endif()
  corvane_test_properties(${T_NAME} "${T_TIMEOUT}" ${CORVANE_TEST_TIMEOUT} "${T_REALTIME}" "${T_REALTIME_SHARED}" "${labels}")
endfunction()

# corvane_add_script_test(NAME name COMMAND ... [DEPENDS targets...] [LABELS ...] [TIMEOUT s]
#                         [REALTIME|REALTIME_SHARED])
#   A test driven by a script (bash/python) that runs our programs and checks
#   their output with outside tools. DEPENDS only documents what must be built.
function(corvane_add_script_test)
  cmake_parse_arguments(T "REALTIME;REALTIME_SHARED" "NAME;TIMEOUT" "COMMAND;DEPENDS;LABELS" ${ARGN})
  if(NOT CORVANE_TESTS OR CORVANE_TSAN)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  corvane_test_properties(${T_NAME} "${T_TIMEOUT}" ${CORVANE_SCRIPT_TEST_TIMEOUT} "${T_REALTIME}" "${T_REALTIME_SHARED}" "${T_LABELS}")
endfunction()

# corvane_add_drivers(): in a tests/<area>/drivers/ folder, adds each child
# folder's program: a driver that only the tests and benchmarks of its area
# start (the programs a person runs live in tools/). Drivers exist where their
# tests or benchmarks do, never in the ThreadSanitizer build (its tests start
# no program). They link the test-support library, and keep the optimisation
# of the code they drive: the tests' own -O0 would slow programs that the
# tests start thousands of times and the real-time ones that judge a call.
function(corvane_add_drivers)
  if(CORVANE_TSAN OR NOT (CORVANE_TESTS OR CORVANE_BENCH))
    return()
  endif()
  add_child_folders()
  get_property(folders DIRECTORY PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      target_link_libraries(${target} PRIVATE test_support)
      # The benchmarks run drivers of a build without tests, where the rest
      # of tests/ is left out of the default target.
      if(CORVANE_BENCH)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL FALSE)
      endif()
      get_target_property(options ${target} COMPILE_OPTIONS)
      if(options)
        list(REMOVE_ITEM options -O0)
        set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Sources that cannot share a batch with the rest of their target: each
# defines a file-local name (an unnamed-namespace helper or constant) that
# another source of the same target defines too. "target: files" compiles the
# files on their own; "target" alone builds the target without batches.
# corvane_bridge keeps one object per source: how an instance draws is linked
# in beside it, and programs that use only its page commands link no surface.
set(CORVANE_UNITY_ALONE
  "corvane_bridge"
  "corvane_bridge_cpu"
  "corvane_bridge_shared"
  "rudi3r_resource: Image.cpp ImageReaders.cpp"
  "rudi3r_scene: Serializable.cpp"
  "telmo_engine: call_session.cpp conference.cpp in_call_services.cpp"
  "telmo_rtp_rtcp: nack_sender.cc rtp_rtcp_session.cc rtp_sender.cc rtp_writers.cc"
  "h264e: h264e_transform_sse2.c h264e_avx2.c"
  "voice_codecs: acm_generic_codec.cc"
  "voice_effects: stft.c"
  "voice_voe: voe_base_impl.cc"
  "ppapi_cpp: cpp/message_loop.cpp"
  "kit_audio_device: audio_device_pulse_linux.cc"
  "rudi3r_objects_test"
  "rudi3r_objects_plain"
  "rudi3r_resource_test: cache_test.cc"
  "telmo_rtp_rtcp_test: rtp_writers_test.cc nack_sender_test.cc"
  "zrtp_session_test: srtp_stream_table_test.cc"
  "r3d_query"
)
function(corvane_apply_unity_exclusions)
  foreach(entry IN LISTS CORVANE_UNITY_ALONE)
    string(REPLACE ":" ";" parts "${entry}")
    list(POP_FRONT parts target)
    if(NOT TARGET ${target})
      continue()
    endif()
    if(NOT parts)
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    separate_arguments(files UNIX_COMMAND "${parts}")
    foreach(file IN LISTS files)
      set_source_files_properties(${dir}/${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvane_apply_unity_exclusions)

# Test programs reuse the GoogleTest header that test_pch_gtest
# (tests/support) precompiles. A header precompiled with other options or
# macros is refused by the compiler (-O0 against -O1, or a macro the header was
# built with and a test lacks): the owner carries only what every test program
# has, and a test program with compile options of its own parses the headers
# itself. Runs once every folder has added its tests and their options.
function(corvane_apply_test_pch)
  if(NOT TARGET test_pch_gtest)
    return()
  endif()
  get_target_property(owner_options test_pch_gtest COMPILE_OPTIONS)
  get_property(targets GLOBAL PROPERTY CORVANE_GTEST_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if("${options}" STREQUAL "${owner_options}")
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM test_pch_gtest)
      if(CCACHE_PROGRAM)
        # In its preprocessor mode ccache must see which header was precompiled.
        set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -fpch-preprocess)
      endif()
    endif()
  endforeach()
  if(CCACHE_PROGRAM)
    set_property(TARGET test_pch_gtest APPEND PROPERTY COMPILE_OPTIONS -fpch-preprocess)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvane_apply_test_pch)

# Folders the build assembles for the tests and the demo, known to every
# folder whatever the order they are read in: the face model folder
# (platform/facekit), the mask engine folder around it (masks/) and the
# masks the project ships (assets/masks).
set(CORVANE_FACE_MODEL_DIR ${PROJECT_BINARY_DIR}/facekit/model)
set(CORVANE_MASK_ENGINE_DIR ${PROJECT_BINARY_DIR}/mask_engine)
set(CORVANE_MASKS_DIR ${PROJECT_BINARY_DIR}/masks_shipped)

# corvane_check_link_names(): run once at the end of the top level. A name in
# a link list that is no target of this configuration reaches the linker as
# "-lname": a target that exists only in another configuration (a test
# fixture in a build without tests) would fail there, late and obscurely.
# Every target the default build makes is walked through its link lists; a
# plain name must be a target or a library find_library finds.
function(_corvane_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _corvane_collect_targets(${child} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether the default target builds TARGET: its own property, else its folder's
# or the nearest parent folder's.
function(_corvane_in_all target out)
  get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
  if(NOT excluded STREQUAL "excluded-NOTFOUND")
    if(excluded)
      set(${out} FALSE PARENT_SCOPE)
    else()
      set(${out} TRUE PARENT_SCOPE)
    endif()
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  while(dir)
    get_property(excluded DIRECTORY ${dir} PROPERTY EXCLUDE_FROM_ALL)
    if(excluded)
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
    get_property(dir DIRECTORY ${dir} PROPERTY PARENT_DIRECTORY)
  endwhile()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(corvane_check_link_names)
  _corvane_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(queue)
  foreach(target IN LISTS targets)
    _corvane_in_all(${target} built)
    if(built)
      list(APPEND queue ${target})
    endif()
  endforeach()
  set(seen)
  set(bad)
  while(queue)
    list(POP_FRONT queue target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(type ${target} TYPE)
    set(items)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${target} LINK_LIBRARIES)
      if(own)
        list(APPEND items ${own})
      endif()
    endif()
    get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
    if(public)
      list(APPEND items ${public})
    endif()
    foreach(item IN LISTS items)
      if(TARGET ${item})
        list(APPEND queue ${item})
      elseif(item MATCHES "^[A-Za-z0-9_+.]+$")
        string(MAKE_C_IDENTIFIER "CORVANE_LINK_${item}" var)
        find_library(${var} ${item})
        if(NOT ${var})
          list(APPEND bad "${target} links ${item}")
        endif()
      endif()
    endforeach()
  endwhile()
  if(bad)
    list(JOIN bad "; " bad)
    message(FATAL_ERROR "Link names that are no target of this configuration and no library: ${bad}")
  endif()
endfunction()
