# clang with LLVM's C++ library (libc++, libc++abi) in place of libstdc++:
# the build of a module made with another C++ run time than the host's.
#   cmake -S . -B build-libcxx --toolchain cmake/clang-libcxx.cmake \
#     -DQAV_HOST=OFF -DQAV_TESTS=OFF -DQAV_BENCH=OFF
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++")
