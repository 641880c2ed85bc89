target_link_libraries(bench_projects_production PRIVATE quenla_projects_production quenla_projects
                      quenla_engine quenla_bridges quenla_audio Qt6::Core QCoro6::Core)
