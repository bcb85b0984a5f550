# Initial cache for the fuzzing build (scripts/fuzz.sh uses it):
#   cmake -C fuzz/clang-fuzz.cmake -S . -B build/fuzz-clang
# Every target of this build, the product code and the packer's library
# included, is compiled with libFuzzer's coverage instrumentation and with
# AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour ends
# the run like a crash.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(SETUP_FUZZ ON CACHE BOOL "")
set(FUZZ_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${FUZZ_FLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${FUZZ_FLAGS}" CACHE STRING "")
