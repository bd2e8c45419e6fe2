# Cross toolchain for the S3C44B0X (ARM7TDMI): Debian's arm-none-eabi GCC.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)

find_program(CMAKE_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(CMAKE_OBJDUMP arm-none-eabi-objdump REQUIRED)
find_program(CMAKE_NM arm-none-eabi-nm REQUIRED)
find_program(ARM_NONE_EABI_SIZE arm-none-eabi-size REQUIRED)

# The core: ARMv4T, ARM state. Also given at link time so that the matching
# libgcc multilib is picked.
set(CMAKE_C_FLAGS_INIT "-mcpu=arm7tdmi -marm")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm7tdmi -marm")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=arm7tdmi -marm")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mcpu=arm7tdmi -marm")

# No C library to link test programs against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
