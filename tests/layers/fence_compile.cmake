# A C-runtime header planted in one of the viewer's sources must fail to compile, the viewer
# seeing win16.h alone. Compiles SOURCE as its library does (its include directories, the
# language standard), once as it stands, which must succeed, and once with each of HEADERS
# included before its first line, which must fail on that header not being found.
#
#   cmake -DCOMPILER=... -DSTANDARD=20 -DINCLUDES="dir;dir" -DSOURCE=file -DHEADERS="a.h;b.h"
#         -P fence_compile.cmake
set(flags -std=c++${STANDARD} -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
    list(APPEND flags -I${dir})
endforeach()

execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SOURCE} does not compile as it stands:\n${out}")
endif()

foreach(header IN LISTS HEADERS)
    execute_process(COMMAND ${COMPILER} ${flags} -include ${header} ${SOURCE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(status EQUAL 0)
        message(FATAL_ERROR "${SOURCE} compiles with #include \"${header}\": the fence leaks")
    endif()
    # GCC's words, or clang's.
    string(FIND "${out}" "${header}: No such file or directory" gcc_found)
    string(FIND "${out}" "'${header}' file not found" clang_found)
    if(gcc_found EQUAL -1 AND clang_found EQUAL -1)
        message(FATAL_ERROR "${SOURCE} with #include \"${header}\" fails, but not for want of "
                            "the header:\n${out}")
    endif()
    message(STATUS "${SOURCE}: \"${header}\" is out of reach")
endforeach()
