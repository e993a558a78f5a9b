# deb_files.cmake: run by CPack after its staging install, before it makes the Debian packages.
# For each package: adds the files Debian wants of every package (the copyright file, the
# Debian changelog, lintian's overrides), which a plain `cmake --install` has no use for;
# strips the sections Debian strips; and gives every file the same mode and time from build
# to build, so that the same sources make the same packages byte for byte.

# The time of every file and of the changelog: SOURCE_DATE_EPOCH when the caller sets it, else
# the last commit's, else (a tree without its history) the top CMakeLists.txt's. It stays in
# the environment, where CPack takes the packages' own times from.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(epoch "")
    find_program(KELX_GIT git)
    if(KELX_GIT)
        execute_process(COMMAND ${KELX_GIT} -C ${CPACK_KELX_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        file(TIMESTAMP ${CPACK_KELX_SOURCE_DIR}/CMakeLists.txt epoch "%s" UTC)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # from SOURCE_DATE_EPOCH

# Each package's summary is the first line of its own description.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

find_program(KELX_STRIP strip)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component})
    set(usr ${root}${CPACK_PACKAGING_INSTALL_PREFIX})
    if(NOT IS_DIRECTORY ${usr})
        message(FATAL_ERROR "kelx: no staged files for the package ${package} in ${usr}")
    endif()

    set(doc ${usr}/share/doc/${package})
    file(MAKE_DIRECTORY ${doc} ${usr}/share/lintian/overrides)
    file(COPY ${CPACK_KELX_COPYRIGHT} DESTINATION ${doc})
    configure_file(${CPACK_KELX_CHANGELOG} ${doc}/changelog.Debian @ONLY)
    execute_process(COMMAND ${CPACK_KELX_GZIP} -9nf ${doc}/changelog.Debian
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "kelx: cannot compress ${doc}/changelog.Debian")
    endif()
    configure_file(${CPACK_KELX_LINTIAN_OVERRIDES}/${package}
                   ${usr}/share/lintian/overrides/${package} COPYONLY)

    # CPack strips the symbols; Debian also drops the compilers' notes (.comment) and the
    # section .note.
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
    foreach(file IN LISTS files)
        file(READ ${file} magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK ${file})
            execute_process(COMMAND ${KELX_STRIP} --remove-section=.comment --remove-section=.note
                                    ${file} RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "kelx: cannot strip ${file}")
            endif()
            # A module's libraries, read by dpkg-shlibdeps (run where it finds debian/control).
            if(component MATCHES "^(x11|wayland)$" AND file MATCHES "[.]so$")
                set(work ${CPACK_TOPLEVEL_DIRECTORY}/kelx-shlibdeps)
                file(MAKE_DIRECTORY ${work}/debian)
                file(WRITE ${work}/debian/control "")
                # (It warns that the file is not yet where the package puts it: it is staged.)
                execute_process(COMMAND dpkg-shlibdeps -O ${file} WORKING_DIRECTORY ${work}
                                OUTPUT_VARIABLE substvars ERROR_VARIABLE why
                                RESULT_VARIABLE failed)
                if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
                    message(FATAL_ERROR "kelx: dpkg-shlibdeps failed on ${file}: ${why}")
                endif()
                string(APPEND CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
            endif()
        endif()
    endforeach()

    # The same modes and times whatever the umask and the clock of the build.
    execute_process(COMMAND chmod -R u=rwX,go=rX ${root} RESULT_VARIABLE failed)
    execute_process(COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                    RESULT_VARIABLE touch_failed)
    if(failed OR touch_failed)
        message(FATAL_ERROR "kelx: cannot set the modes and times of ${root}")
    endif()
endforeach()
