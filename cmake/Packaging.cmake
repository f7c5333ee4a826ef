# Installing like a Debian tool: `cmake --install` lays the programs, their manual pages, their
# bash completion, the documents and the examples out as GNUInstallDirs says, for one user's
# prefix (~/.local) as for the Debian package, whose debian/ takes the same layout.
include(GNUInstallDirs)

set(MASKGEN_TOOLS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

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

# The documents: the README and the licence, and the examples the manual pages name: a picture
# for maskgen and a letter for justbin. (The Debian package carries the licence in its
# copyright file instead.)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${MASKGEN_TOOLS_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/samples/shapes.gif ${PROJECT_SOURCE_DIR}/samples/letter.txt
        DESTINATION ${MASKGEN_TOOLS_DOC_DIR}/examples)
