target_link_libraries(bench_ui_speakers PRIVATE quenla_ui_speakers quenla_workspace_speakers
                      quenla_workspace_projects quenla_projects quenla_engine Qt6::Widgets)
