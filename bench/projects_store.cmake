target_link_libraries(bench_projects_store PRIVATE quenla_projects Qt6::Core)
