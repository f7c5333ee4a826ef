# Warnings, hardening and link options for the project's own targets; third-party code is left
# alone.

# The hardening Debian's build tools give a package: fortified C library calls (where the
# build optimises), a stack protector, format strings checked, position-independent programs,
# and relocations read-only after start-up. Sanitizer and fuzzing builds turn it off, since
# they check the same things their own way; so does the Debian package's build, which gets the
# same flags from dpkg-buildflags.
option(MASKGEN_TOOLS_HARDEN "Build with the hardening flags of Debian packages" ON)
if(MASKGEN_TOOLS_HARDEN)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
endif()

# No file of a build names the folders it was built in (file names in debug information and
# __FILE__ are relative to them), so two builds of the same sources in two places give the same
# bytes. The build folder, which may lie inside the source folder, comes last: of the maps
# that match a name, the compiler takes the last one.
set(MASKGEN_TOOLS_PREFIX_MAPS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                              -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

function(project_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror ${MASKGEN_TOOLS_PREFIX_MAPS})
  if(MASKGEN_TOOLS_HARDEN)
    target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat
                                             -Werror=format-security)
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()
endfunction()

# Programs carry the C++ runtime inside them: a dynamically linked libstdc++ costs about a
# millisecond of start-up, which is most of a whole run on a small picture.
function(project_program target)
  project_options(${target})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
endfunction()
