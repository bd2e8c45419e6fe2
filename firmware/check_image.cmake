# Post-build checks of firmware.elf; any failure fails the build and removes
# the image. Also writes and prints the size report.
# Inputs: ELF, NM, OBJDUMP, SIZE, SIZE_REPORT.

set(PRELOADED_DATA 0x0c210000)
set(failures "")

function(run out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "check_image: '${ARGN}' failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Static constructors and destructors: nothing runs them.
run(sections ${SIZE} -A ${ELF})
foreach(section .preinit_array .init_array .fini_array .ctors .dtors)
    string(REPLACE "." "\\." pattern "${section}")
    if(sections MATCHES "\n${pattern}[ \t]+([0-9]+)" AND NOT CMAKE_MATCH_1 EQUAL 0)
        list(APPEND failures "${section} holds ${CMAKE_MATCH_1} bytes: static constructors are not allowed")
    endif()
endforeach()

# Heap: no allocator, defined or referenced.
run(symbols ${NM} ${ELF})
string(REGEX MATCHALL
    "[ \t](malloc|calloc|realloc|free|sbrk|_sbrk|_sbrk_r|_malloc_r|_free_r|_Znw[a-zA-Z0-9_]*|_Zna[a-zA-Z0-9_]*|_Zdl[a-zA-Z0-9_]*|_Zda[a-zA-Z0-9_]*)\n"
    heap "${symbols}")
if(heap)
    string(REGEX REPLACE "[ \t\n]+" " " heap "${heap}")
    list(APPEND failures "heap in use:${heap}")
endif()

# The image must end below the preloaded data.
if(symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] __image_end\n")
    math(EXPR image_end "0x${CMAKE_MATCH_1}")
    math(EXPR limit "${PRELOADED_DATA}")
    if(image_end GREATER limit)
        list(APPEND failures "image ends above ${PRELOADED_DATA}")
    endif()
else()
    list(APPEND failures "no __image_end symbol")
endif()

# ARMv4T only: the simulated core (like the ARM7TDMI) has no ARMv5 instructions.
run(code ${OBJDUMP} -d ${ELF})
string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+[0-9a-f]+[ \t]+(blx|clz|ldrd|strd|bkpt|qadd|qsub)[^\n]*" v5 "${code}")
if(v5)
    list(APPEND failures "instructions the ARM7TDMI lacks:${v5}")
endif()

if(failures)
    file(REMOVE ${ELF})
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "firmware image rejected:\n  ${text}")
endif()

run(report ${SIZE} ${ELF})
file(WRITE ${SIZE_REPORT} "${report}")
message("${report}")
