target_link_libraries(bench_ui_projects_home PRIVATE quenla_ui_projects_home
                      quenla_workspace_projects_home quenla_workspace_history quenla_projects
                      Qt6::Widgets)
