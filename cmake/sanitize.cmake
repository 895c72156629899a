# Sanitizer and fuzzing builds.
#   -DOSTROVA_SANITIZE=address,undefined   every target instrumented, the whole test suite runs
#   -DOSTROVA_SANITIZE=thread              the same with ThreadSanitizer (build the threaded tests only)
#   -DOSTROVA_FUZZ=ON                      the libFuzzer targets of tests/fuzz (clang only); the libraries get
#                                          coverage instrumentation, the fuzzers add libFuzzer's main
set(OSTROVA_SANITIZE "" CACHE STRING "Sanitizers for every target, as for -fsanitize= (address,undefined or thread)")
option(OSTROVA_FUZZ "Build the libFuzzer targets under tests/fuzz (clang)" OFF)

include(CheckCXXSourceCompiles)

# libstdc++ 12 offers std::expected only when __cpp_concepts announces 202002L. Clang 16 and later
# implement what <expected> needs (conditionally trivial special members) but still announce 201907L,
# so the announcement is corrected for them. Older clang cannot compile <expected> at all.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_REQUIRED_FLAGS "-std=c++2b")
  check_cxx_source_compiles("#include <expected>\nint main() { std::expected<int, int> e{1}; return *e - 1; }"
                            OSTROVA_HAS_EXPECTED)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT OSTROVA_HAS_EXPECTED)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
      message(FATAL_ERROR "clang ${CMAKE_CXX_COMPILER_VERSION} cannot compile std::expected; use clang 16 or later")
    endif()
    add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
endif()

if(OSTROVA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "OSTROVA_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++-16")
endif()

set(OSTROVA_INSTRUMENT_FLAGS "")
if(OSTROVA_SANITIZE)
  list(APPEND OSTROVA_INSTRUMENT_FLAGS -fsanitize=${OSTROVA_SANITIZE} -fno-omit-frame-pointer)
  if(OSTROVA_SANITIZE MATCHES "undefined")
    # A finding fails the test that triggered it instead of scrolling past in its output.
    list(APPEND OSTROVA_INSTRUMENT_FLAGS -fno-sanitize-recover=undefined)
  endif()
  add_link_options(-fsanitize=${OSTROVA_SANITIZE})
endif()
if(OSTROVA_FUZZ)
  list(APPEND OSTROVA_INSTRUMENT_FLAGS -fsanitize=fuzzer-no-link)
endif()
add_compile_options(${OSTROVA_INSTRUMENT_FLAGS})

# ostrova_uninstrumented(<file>...) compiles the files without sanitizers or coverage. Meant for the wide
# proof-of-work kernels only: instrumented, each takes over ten minutes to compile, and the tests check
# them lane by lane against the portable hasher, which stays instrumented.
function(ostrova_uninstrumented)
  if(OSTROVA_SANITIZE OR OSTROVA_FUZZ)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
  endif()
endfunction()
