# Installing like a Debian tool: `cmake --install` lays the programs, their manual pages, their
# bash completion and the documents out as GNUInstallDirs says, and `cpack -G DEB` (or the
# `package` target) turns the same layout into maskgen-tools_<version>_<arch>.deb.
include(GNUInstallDirs)

set(MASKGEN_TOOLS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
set(MASKGEN_TOOLS_MAINTAINER "The maskgen-tools authors <maskgen-tools@example.org>")
# The date of the release named by project(VERSION), for the Debian changelog, and the same
# in seconds since 1970 for the package's time stamps outside a git checkout.
set(MASKGEN_TOOLS_RELEASE_DATE "Sun, 01 Nov 2026 12:00:00 +0000")
set(MASKGEN_TOOLS_RELEASE_EPOCH 1793534400)

# The programs share no source file, so each gets the version as a definition of its own; the
# program tests get it too, to check what --version prints.
foreach(target IN ITEMS justbin maskgen justbin_tests maskgen_tests)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE PROJECT_VERSION_STRING="${PROJECT_VERSION}")
  endif()
endforeach()

# Both programs are installed, each with its manual page.
set(installed_pages)
foreach(program IN ITEMS maskgen justbin)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Relocations resolved at start and then made read-only, as Debian's hardening asks.
  target_link_options(${program} PRIVATE -Wl,-z,relro -Wl,-z,now)

  # Debian wants manual pages compressed with gzip -9n (no name, no time stamp), so the same
  # source always gives the same bytes; the footer gets the version of this build.
  set(page_source ${PROJECT_SOURCE_DIR}/man/${program}.1)
  set(page_built ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page_built}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${page_source} -DOUTPUT=${page_built}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/CompressManPage.cmake
    DEPENDS ${page_source} ${PROJECT_SOURCE_DIR}/cmake/CompressManPage.cmake
    COMMENT "Compressing the manual page ${program}(1)"
    VERBATIM)
  list(APPEND installed_pages ${page_built})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${installed_pages})
install(FILES ${installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completion for both programs, where the bash-completion package looks for it: it loads
# completions/<program> from here the first time the program's words are completed.
install(FILES ${PROJECT_SOURCE_DIR}/completion/maskgen ${PROJECT_SOURCE_DIR}/completion/justbin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The documents: the README and licence as they are, plus the copyright file and the
# compressed changelog that every Debian package carries in its documentation directory.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
     "${PROJECT_NAME}: ${PROJECT_DESCRIPTION}\n\n"
     "Copyright: 2026 the maskgen-tools authors\n"
     "License: Expat (the MIT licence), as follows.\n\n"
     "${license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/changelog
     "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}: maskgen and justbin.\n\n"
     " -- ${MASKGEN_TOOLS_MAINTAINER}  ${MASKGEN_TOOLS_RELEASE_DATE}\n")
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9nfk ${PROJECT_BINARY_DIR}/doc/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${MASKGEN_TOOLS_DOC_DIR})

# The .deb. dpkg-shlibdeps finds the libraries that the programs link; the window's SDL2 is
# opened with dlopen only when a window may open, so it is invisible to dpkg-shlibdeps and has
# to be declared here. The programs work without it (maskgen then draws the picture in the
# terminal), so it is a Recommends, not a Depends; apt installs it by default all the same.
# The version is the oldest that Debian's symbols file gives for the functions the window
# resolves (SDL_GetDisplayUsableBounds and the rest).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the maskgen-tools authors")
set(CPACK_PACKAGE_CONTACT ${MASKGEN_TOOLS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "background masks of GIF87a pictures, justified binary records")
# The long description, in lines that fit an 80-column terminal as Debian asks.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Two small command-line programs.\n"
       "maskgen reads a GIF87a picture into a 640 x 480 frame of colour indices,\n"
       "shows it, and writes the runs of its background (colour index 0) to a text\n"
       "mask file, listing them as it goes.\n"
       "justbin fully justifies every line of a text file to a given width and\n"
       "writes one fixed-length binary record per line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MASKGEN_TOOLS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(MASKGEN_WINDOW)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0 (>= 2.0.12)")
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStrip.cmake)
# The time stamps of the package, and the modes of the .deb's own members; CPack files the
# entries of its archives in sorted order, owned by root, with the permissions the install
# rules give, so with these the package is reproducible.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageDate.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianArModes.cmake)
set(CPACK_MASKGEN_TOOLS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MASKGEN_TOOLS_RELEASE_EPOCH ${MASKGEN_TOOLS_RELEASE_EPOCH})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
