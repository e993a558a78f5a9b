# deb_files.cmake: run by CPack after its staging install, before it makes the Debian package:
# adds the files Debian wants of every package (the copyright file, the Debian changelog),
# which a plain `cmake --install` has no use for.
file(COPY ${CPACK_KELX_DEB_FILES}
     DESTINATION ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KELX_DOC_DIR})
