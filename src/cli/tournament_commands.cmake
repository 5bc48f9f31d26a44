# The tournament operations of vezediri-cli (leagues, contests, orphans, clean, delete-league,
# delete-contest) and --version. They run the window's own deletion sequences (vz_tournament).
target_sources(vz_cli_commands PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tournament_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tournament_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tab_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uninterrupted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_command.cpp)
target_link_libraries(vz_cli_commands PUBLIC vz_tournament)
target_link_libraries(vezediri-cli PRIVATE vz_tournament)

# The version comes from the program's own resource, read by the support units' Qt Core part only:
# the command-line program stays free of Qt Widgets.
if(TARGET vz_support_version)
  target_link_libraries(vz_cli_commands PUBLIC vz_support_version)
  target_link_libraries(vezediri-cli PRIVATE vz_support_version)
  target_compile_definitions(vz_cli_commands PRIVATE VEZEDIRI_CLI_VERSION_RESOURCE)
  vezediri_embed_version(vezediri-cli)
endif()
