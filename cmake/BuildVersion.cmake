# The version and commit the programs report (`--version`): the project's version, and the
# commit of the source tree when this configure ran ("unknown" outside a git checkout).
find_package(Git QUIET)
set(HEARTH_COMMIT unknown)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE hearth_git_commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE hearth_git_result
    ERROR_QUIET)
  if(hearth_git_result EQUAL 0 AND NOT hearth_git_commit STREQUAL "")
    set(HEARTH_COMMIT ${hearth_git_commit})
  endif()
endif()
set(HEARTH_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_version.h.in
               ${PROJECT_BINARY_DIR}/generated/hearth_build_version.h @ONLY)
