target_link_libraries(bench_projects_export PRIVATE quenla_projects_production quenla_projects
                      quenla_timeline quenla_audio Qt6::Core QCoro6::Core)
