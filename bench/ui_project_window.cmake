target_sources(bench_ui_project_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/accessibility_bus_reader.h)
target_link_libraries(bench_ui_project_window PRIVATE quenla_ui_mainwindow quenla_ui_shell
                      quenla_ui_projects_editor quenla_ui_projects_home quenla_ui_script
                      quenla_workspace_window quenla_workspace_projects_home quenla_projects
                      quenla_queue quenla_audio quenla_engine quenla_ui_player quenla_domain
                      quenla_foundation quenla_voices_community quenla_workspace_voicelibrary
                      Qt6::Widgets Qt6::Test Qt6::DBus)
# The screen reader's first words on the buses, shared with the test desktop.
target_include_directories(bench_ui_project_window PRIVATE ${PROJECT_SOURCE_DIR})
