# The fence between the platform's libraries: each one shows the libraries that link it its
# public headers alone, and compiles against its own headers and those public ones, so an
# include of another library's internals fails to compile ("No such file or directory").
#
# Headers keep the names they have under their root (display/driver.h, user/user_internal.h):
# the fence is a folder per library in the build tree, build/fence/TARGET, of symbolic links
# to the sources under those names. public/ holds the headers named after PUBLIC and is the
# library's INTERFACE include directory; own/ holds every header in the folders of its sources
# and is its PRIVATE one. A new header in a library's folders is its own at the next
# configure; showing it to others is one more name after PUBLIC. The include test reads the
# public sets from these folders, so they are written down here alone.

set(KELX_FENCE_DIR ${PROJECT_BINARY_DIR}/fence)
# Links left from an earlier configure would show headers no longer listed.
file(REMOVE_RECURSE ${KELX_FENCE_DIR})

# kelx_fence(TARGET ROOT folder [PUBLIC header...]): headers are named relative to ROOT.
function(kelx_fence target)
    cmake_parse_arguments(ARG "" "ROOT" "PUBLIC" ${ARGN})
    set(fence ${KELX_FENCE_DIR}/${target})
    file(MAKE_DIRECTORY ${fence}/public ${fence}/own)
    foreach(header IN LISTS ARG_PUBLIC)
        if(NOT EXISTS ${ARG_ROOT}/${header})
            message(FATAL_ERROR "kelx_fence(${target}): no header ${ARG_ROOT}/${header}")
        endif()
        kelx_fence_link(${ARG_ROOT} ${header} ${fence}/public)
    endforeach()

    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${fence}/public)
        return()
    endif()
    # Its own headers: those beside its sources, and the ones it shows.
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(folders)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        cmake_path(GET source PARENT_PATH folder)
        list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(own ${ARG_PUBLIC})
    foreach(folder IN LISTS folders)
        file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
        foreach(header IN LISTS headers)
            cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${ARG_ROOT})
            list(APPEND own ${header})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES own)
    foreach(header IN LISTS own)
        kelx_fence_link(${ARG_ROOT} ${header} ${fence}/own)
    endforeach()
    target_include_directories(${target} PUBLIC ${fence}/public
                               PRIVATE ${fence}/own)
endfunction()

function(kelx_fence_link root header folder)
    cmake_path(GET header PARENT_PATH parent)
    file(MAKE_DIRECTORY ${folder}/${parent})
    file(CREATE_LINK ${root}/${header} ${folder}/${header} SYMBOLIC)
endfunction()
