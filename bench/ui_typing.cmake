target_link_libraries(bench_ui_typing PRIVATE quenla_ui_mainwindow quenla_ui_shell
                      quenla_workspace_window quenla_queue quenla_audio quenla_engine
                      quenla_ui_player quenla_projects quenla_domain quenla_foundation quenla_voices_community
                      quenla_workspace_voicelibrary Qt6::Widgets Qt6::Test)
target_compile_definitions(bench_ui_typing PRIVATE QUENLA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
