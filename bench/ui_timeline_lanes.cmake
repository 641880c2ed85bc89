target_link_libraries(bench_ui_timeline_lanes PRIVATE quenla_ui_timeline quenla_workspace_timeline
                      quenla_workspace_projects quenla_workspace quenla_timeline quenla_audio quenla_projects
                      Qt6::Widgets QCoro6::Core)
