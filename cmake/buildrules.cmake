# Build rules shared by the main project and the fuzz harnesses' project:
# the language level and the flags that keep codec output the same
# everywhere.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Codec output must be bit-identical on every x86-64 machine: no contraction
# of multiply-add, no fast-math, no host-specific instruction selection.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# The sanitizer flags of the checked builds.
set(VORAL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
