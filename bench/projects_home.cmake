target_link_libraries(bench_projects_home PRIVATE quenla_workspace_projects_home quenla_projects
                                                  Qt6::Core)
