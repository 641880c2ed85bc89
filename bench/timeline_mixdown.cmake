target_link_libraries(bench_timeline_mixdown PRIVATE quenla_timeline quenla_projects Qt6::Core QCoro6::Core)
