# Warnings and link options for the project's own targets; third-party code is left alone.
function(project_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Programs carry the C++ runtime inside them: a dynamically linked libstdc++ costs about a
# millisecond of start-up, which is most of a whole run on a small picture.
function(project_program target)
  project_options(${target})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
endfunction()
