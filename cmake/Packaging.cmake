# The Debian package: `make package` (cpack -G DEB in a build configured with the /usr prefix).
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)

# Manual pages: the tools' from their own --help, the window's written by hand; compressed
# without a time stamp, so that two builds give the same bytes.
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_pages ${man_dir}/trovelin.1.gz)
add_custom_command(OUTPUT ${man_dir}/trovelin.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/data/man/trovelin.1 > ${man_dir}/trovelin.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/data/man/trovelin.1 VERBATIM)
set(trovelin-cli_summary "the YY live service from a shell")
set(trovelin-relay_summary "plays the permanent YY room addresses and serves IPTV playlists")
if(HELP2MAN)
    foreach(tool trovelin-cli trovelin-relay)
        add_custom_command(OUTPUT ${man_dir}/${tool}.1.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
            COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                    --name=${${tool}_summary} --output=${man_dir}/${tool}.1 $<TARGET_FILE:${tool}>
            COMMAND ${GZIP} -9nf ${man_dir}/${tool}.1
            DEPENDS ${tool} VERBATIM)
        list(APPEND man_pages ${man_dir}/${tool}.1.gz)
    endforeach()
endif()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/trovelin)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/data/debian/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/data/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trovelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Trovelin developers <dev@trovelin.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YY live rooms in a window, a shell and on every screen")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Trovelin lists the rooms of the YY category 陪你看 page by page, resolves a
 room's live HLS address, copies addresses and playlist entries and starts
 your player. trovelin-cli does the same from a shell, and trovelin-relay
 makes the permanent room addresses play and serves playlists to IPTV apps
 on the network.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://trovelin.net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no link shows them: libcurl is opened when first needed, the window
# needs Qt's platform plugins to open at all, and its Chinese text a CJK font; the relay and the
# CLI check https certificates against the system's authorities; the relay loads FFmpeg's
# libraries when a tuner first meets fragmented MP4, so they are named here, not found by
# shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, ca-certificates, qt6-qpa-plugins, fonts-wqy-microhei, \
${TROVELIN_avformat_PACKAGE}, ${TROVELIN_avcodec_PACKAGE}, ${TROVELIN_avutil_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mpv | vlc")
# Recordings in mkv or mp4 are remuxed by the ffmpeg program; .ts needs nothing more.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_STRIP_FILES ON)
# The desktop entry and the user unit name the programs under the real prefix, not the
# staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
