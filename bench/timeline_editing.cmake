target_link_libraries(bench_timeline_editing PRIVATE quenla_timeline quenla_projects Qt6::Core QCoro6::Core)
